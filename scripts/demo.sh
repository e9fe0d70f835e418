#!/usr/bin/env bash
# The demo: builds everything, starts the sandbox service, runs the launcher
# under Wine (on a virtual screen when no display is set), and saves a
# screenshot to out/demo.png. With a display it leaves the panel running
# until interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh
LUMO_SANDBOX_PORT=18080 scripts/build.sh

# A 64-bit prefix runs the 32-bit panel as 64-bit Windows does; Wine's own tools run 64-bit.
export WINEPREFIX="$root/build/demo/prefix" WINEARCH=win64 WINEDEBUG=-all LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8
wine32=/usr/lib/wine/wine
wine64=/usr/lib/wine/wine64
install="$root/build/demo/install"
mkdir -p "$install" out
cp dist/win32/*.exe "$install/"  # the shipped 32-bit build

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

python3 tools/sandbox/sandbox.py --port 18080 >"$root/build/demo/sandbox.log" 2>&1 &
pids+=($!)

own_display=0
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:93
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  own_display=1
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "preparing the Wine prefix (first run only)"
  "$wine64" wineboot -i >/dev/null 2>&1
  # Tahoma is drawn with NanumGothic, so Hangul renders as on a Korean PC.
  "$wine64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /t REG_SZ /d NanumGothic /f >/dev/null 2>&1
fi

"$wine32" "$install/LUMOLauncher.exe" >/dev/null 2>&1 &
pids+=($!)

# Wait for the panel's window to appear, then for it to settle.
for _ in $(seq 100); do
  xdotool search --name '^fmLUMOMain$' >/dev/null 2>&1 && break
  sleep 0.2
done
sleep 2
import -window root out/demo.png
echo "screenshot: $root/out/demo.png"
echo "launcher log: $(ls "$install"/LUMOLog/*_lumo.txt 2>/dev/null | head -n 1)"

if [ "$own_display" = 0 ]; then
  echo "the panel runs on $DISPLAY; press Ctrl+C to end"
  wait
fi
