#!/bin/sh
# The updater's time from its start to the launcher's start while it installs a package,
# under Wine on disk (see updater_time.py). Needs the Windows builds for the e2e sandbox port
# and lumo-pack:
#   LUMO_SANDBOX_PORT=18181 scripts/build.sh
#   bench/package/updater_time.sh [--runs 10] [--package release|files] [--build win32|win64]
#                                 [--updater EXE ...]
# LUMO_NATIVE_BIN names the folder of lumo-pack (default build/native/bin).
# Results: one line on stdout, every figure in build/bench/updater/result-<package>.json.
repo=$(cd "$(dirname "$0")/../.." && pwd)
cd "$repo" || exit 2
# Debian's interpreter: the e2e helpers it imports need its pytest.
PYTHONDONTWRITEBYTECODE=1 exec /usr/bin/python3 bench/package/updater_time.py "$@"
