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
  -rss_limit_mb=256
  -timeout=1
  -print_final_stats=1
  -artifact_prefix="$out/findings/$target/"
)
if [ -f "tests/fuzz/dict/$target.dict" ]; then
  options+=(-dict="tests/fuzz/dict/$target.dict")
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
program="$out/fuzz/fuzz_$target"
log="$out/logs/$target.log"
: >"$log"

# The fastest of three runs of one input at normal priority, in ms.
run_time_ms() {
  local best=""
  for _ in 1 2 3; do
    local ms
    ms=$("$program" -runs=1 "$1" 2>&1 | sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p' | tail -1)
    if [ -n "$ms" ] && { [ -z "$best" ] || [ "$ms" -lt "$best" ]; }; then best=$ms; fi
  done
  echo "${best:-99999}"
}

echo "fuzzing $target for $seconds s; log in $log"
# libFuzzer's time limit is wall-clock time, and a niced fuzzer on a busy
# machine can be starved past it on an input that takes milliseconds. A
# timeout is therefore run again alone at normal priority: when it finishes
# within the limit it was starvation, not a finding, and fuzzing goes
# on for the time that is left.
status=0
start=$(date +%s)
cpu_user=0
cpu_system=0
while :; do
  left=$((seconds - ($(date +%s) - start)))
  [ "$left" -gt 0 ] || break
  status=0
  TIMEFORMAT="%U %S"
  { time nice -n 19 "$program" "${options[@]}" -max_total_time="$left" "$@" \
    "$out/corpus/$target" "tests/fuzz/corpus/$target" >>"$log" 2>&1 || status=$?; } \
    2>"$out/logs/$target.time"
  read -r user system <"$out/logs/$target.time"
  cpu_user=$(awk "BEGIN { print $cpu_user + $user }")
  cpu_system=$(awk "BEGIN { print $cpu_system + $system }")
  [ "$status" -ne 0 ] || break
  timeout=$(grep -o "findings/$target/timeout-[0-9a-f]*" "$log" | tail -1 || true)
  [ -n "$timeout" ] && [ -f "$out/$timeout" ] || break
  ms=$(run_time_ms "$out/$timeout")
  [ "$ms" -lt 1000 ] || break
  echo "starved: $timeout runs in $ms ms alone; fuzzing on" | tee -a "$log"
  rm -f "$out/$timeout"
done
elapsed=$(($(date +%s) - start))

grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$log" | tail -2 || true
grep -E '^stat::' "$log" | tail -5 || true
grep -E '^starved:' "$log" || true
echo "time: wall $elapsed s, cpu $cpu_user s user + $cpu_system s system" | tee -a "$log"
if [ "$status" -ne 0 ]; then
  echo "fuzz_$target stopped with status $status; findings:" >&2
  ls -l "$out/findings/$target" >&2
  tail -40 "$log" >&2
fi
exit "$status"
