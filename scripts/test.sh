#!/usr/bin/env bash
# The whole test run: setup, the formatting check, the native build and unit
# tests with AddressSanitizer and UBSan, both Windows builds, the release
# script in a clean clone (building its release programs), then the
# end-to-end tests under Wine.
# Each tree is built once: the release test and the Wine tests take the
# publisher's tool from the native test tree. Prints each stage's time.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$SECONDS
stage_start=$SECONDS
stage() {
  local now=$SECONDS
  if [ -n "${current_stage:-}" ]; then
    echo "== stage time: $current_stage $((now - stage_start)) s"
  fi
  current_stage=$1
  stage_start=$now
  [ -n "$1" ] && echo "== $1"
  return 0
}

stage setup
scripts/setup.sh
source scripts/lib/ccache.sh
jobs=${LUMO_JOBS:-$(nproc)}

stage "formatting"
scripts/check-format.sh

stage "native unit tests (ASan + UBSan)"
cmake --preset native-asan >/dev/null
cmake --build --preset native-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset native-asan -j "$jobs"

stage "Windows builds"
LUMO_SANDBOX_PORT=18181 LUMO_NATIVE_PRESET=native-asan scripts/build.sh
scripts/check-artifacts.sh

# The release test builds release programs of its own in a clean clone, through the shared
# compiler cache (CCACHE_DIR from scripts/lib/ccache.sh), and takes lumo-pack from the native
# test tree.
stage "release script"
LUMO_NATIVE_BIN="$PWD/build/native-asan/bin" LUMO_JOBS="$jobs" \
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest tests/release

stage "end-to-end tests under Wine"
LUMO_NATIVE_BIN="$PWD/build/native-asan/bin" tests/e2e/run.sh
stage ""
echo "== total: $((SECONDS - start)) s"
