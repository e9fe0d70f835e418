#!/bin/sh
# The running panel, measured: the launcher under Wine with four banners rolling (see
# panel_bench.py). Needs the Windows builds for the e2e sandbox port:
#   LUMO_SANDBOX_PORT=18181 scripts/build.sh
#   bench/panel/run.sh [--seconds 300] [--warmup 30] [--starts 3] [--build win32|win64]
# Results: the report on stdout, every figure in build/bench/panel/result.json.
repo=$(cd "$(dirname "$0")/../.." && pwd)
cd "$repo" || exit 2
# Debian's interpreter: the e2e helpers it imports need its pytest.
PYTHONDONTWRITEBYTECODE=1 exec /usr/bin/python3 bench/panel/panel_bench.py "$@"
