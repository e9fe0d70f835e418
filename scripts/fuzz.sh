#!/usr/bin/env bash
# Fuzzes one target for a while: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#
# TARGET is a file name in tests/fuzz/targets without ".cpp" (png, zip_package,
# ...). Builds it with the fuzz preset (clang, libFuzzer, ASan, UBSan), then
# runs it at the lowest CPU priority, so that it takes only idle time, with
# the memory and time limits every valid input stays within. The seed corpus
# tests/fuzz/corpus/TARGET is read, never written: what the run learns goes to
# build/fuzz/corpus/TARGET (kept between runs), crashing inputs to
# build/fuzz/findings/TARGET, the output to build/fuzz/logs/TARGET.log.
# Exits non-zero when the run found something.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  echo "targets: $(cd tests/fuzz/targets && ls *.cpp | sed 's/\.cpp$//' | tr '\n' ' ')" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
if [ ! -f "tests/fuzz/targets/$target.cpp" ]; then
  echo "no fuzz target tests/fuzz/targets/$target.cpp" >&2
  exit 2
fi

cmake --preset fuzz >/dev/null
nice -n 19 cmake --build --preset fuzz --target "fuzz_$target" -j "${LUMO_JOBS:-2}"

out=build/fuzz
mkdir -p "$out/corpus/$target" "$out/findings/$target" "$out/logs"
options=(
  -max_total_time="$seconds"
  -rss_limit_mb=256
  -timeout=1
  -print_final_stats=1
  -artifact_prefix="$out/findings/$target/"
)
if [ -f "tests/fuzz/dict/$target.dict" ]; then
  options+=(-dict="tests/fuzz/dict/$target.dict")
fi

echo "fuzzing $target for $seconds s; log in $out/logs/$target.log"
status=0
# A niced fuzzer may get far less CPU than wall-clock time: say how much it got.
TIMEFORMAT="time: wall %R s, cpu %U s user + %S s system"
{
  time ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    nice -n 19 "$out/fuzz/fuzz_$target" "${options[@]}" "$@" \
    "$out/corpus/$target" "tests/fuzz/corpus/$target" >"$out/logs/$target.log" 2>&1 || status=$?
} 2>"$out/logs/$target.time"

grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$out/logs/$target.log" | tail -2 || true
grep -E '^stat::' "$out/logs/$target.log" || true
cat "$out/logs/$target.time"
if [ "$status" -ne 0 ]; then
  echo "fuzz_$target stopped with status $status; findings:" >&2
  ls -l "$out/findings/$target" >&2
  tail -40 "$out/logs/$target.log" >&2
fi
exit "$status"
