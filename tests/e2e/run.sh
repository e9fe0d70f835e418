#!/bin/sh
# Runs the end-to-end tests: the shipped 32-bit programs of dist/win32 (and, where a test is
# about both builds, the 64-bit ones of dist/win64) under Wine, against the sandbox service. Extra arguments go to pytest (e.g. -k lifecycle, -x, or test files).
# The last line of the output is "N passed, N failed".
set -u
repo=$(cd "$(dirname "$0")/../.." && pwd)
cd "$repo" || exit 2
results="$repo/build/e2e/results.xml"
mkdir -p "$repo/build/e2e"
rm -f "$results"

# The whole suite unless the arguments name test files or folders themselves.
suite=tests/e2e
for arg in "$@"; do
  case "$arg" in
    -*) ;;
    *) if [ -e "${arg%%::*}" ]; then suite=; fi ;;
  esac
done

# Debian's interpreter: python3-pytest is installed for it.
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest $suite --junitxml="$results" "$@"
status=$?

/usr/bin/python3 - "$results" <<'PY'
import sys
import xml.etree.ElementTree as ET
passed = failed = 0
try:
    root = ET.parse(sys.argv[1]).getroot()
    for suite in root.iter("testsuite"):
        tests, skipped = int(suite.get("tests", 0)), int(suite.get("skipped", 0))
        bad = int(suite.get("failures", 0)) + int(suite.get("errors", 0))
        failed += bad
        passed += tests - skipped - bad
except (OSError, ET.ParseError):
    pass
print(f"{passed} passed, {failed} failed")
PY
if [ "$status" -ne 0 ]; then
  exit 1
fi
exit 0
