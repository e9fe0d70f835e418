#!/usr/bin/env bash
# The whole test run: setup, native build and unit tests with AddressSanitizer
# and UBSan, both Windows builds, then the end-to-end tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=${LUMO_JOBS:-$(nproc)}

echo "== native unit tests (ASan + UBSan)"
cmake --preset native-asan >/dev/null
cmake --build --preset native-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset native-asan -j "$jobs"

echo "== Windows builds"
LUMO_SANDBOX_PORT=18181 scripts/build.sh
scripts/check-artifacts.sh

echo "== end-to-end tests under Wine"
tests/e2e/run.sh
