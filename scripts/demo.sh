#!/usr/bin/env bash
# The demo: builds everything, starts the sandbox service with its banners, runs
# the launcher under Wine (on a virtual screen when no display is set), waits
# for the first banner, and saves the panel cropped to its window as
# docs/panel.png and the whole screen as out/demo.png. With a display it leaves
# the panel running until interrupted.
#
#   LUMO_SANDBOX_PORT   the sandbox's port the programs are built for (18080)
#   LUMO_DEMO_PREBUILT  1: skip setup and build, run the programs of dist/ as
#                       they are (built for LUMO_SANDBOX_PORT)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
port=${LUMO_SANDBOX_PORT:-18080}

if [ "${LUMO_DEMO_PREBUILT:-0}" != 1 ]; then
  scripts/setup.sh
  LUMO_SANDBOX_PORT=$port scripts/build.sh
fi

# A 64-bit prefix runs the 32-bit panel as 64-bit Windows does; Wine's own tools run 64-bit.
export WINEPREFIX="$root/build/demo/prefix" WINEARCH=win64 WINEDEBUG=-all LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8
wine32=/usr/lib/wine/wine
wine64=/usr/lib/wine/wine64
install="$root/build/demo/install"
rm -rf "$install"
mkdir -p "$install" out docs
# The shipped 32-bit build; the 64-bit one where this machine runs no 32-bit code at all
# (a kernel with 32-bit emulation off: Wine's 32-bit loader cannot start).
if "$wine32" --version >/dev/null 2>&1; then
  loader=$wine32
  cp dist/win32/LUMOLauncher.exe dist/win32/LUMOUPdate.exe "$install/"
else
  echo "this machine runs no 32-bit code: the 64-bit build stands in for the shipped one"
  loader=$wine64
  cp dist/win64/LUMOLauncher.exe dist/win64/LUMOUPdate.exe "$install/"
fi

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

python3 tools/sandbox/sandbox.py --port "$port" >"$root/build/demo/sandbox.log" 2>&1 &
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

"$loader" "$install/LUMOLauncher.exe" >/dev/null 2>&1 &
pids+=($!)

# The panel shows once its start-up has run; the big banner's line says the first banner
# is in (the log is in the ANSI code page, CP949).
window=
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^fmLUMOMain$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the panel did not appear" >&2; exit 1; }
banner_done=0
for _ in $(seq 150); do
  if cat "$install"/LUMOLog/*_lumo.txt 2>/dev/null | iconv -f CP949 -t UTF-8 2>/dev/null |
      grep -qE '^[0-9-]+ [0-9:]+ 배너 다운로드가 완료되었습니다\.'; then
    banner_done=1
    break
  fi
  sleep 0.2
done
[ "$banner_done" = 1 ] || { echo "the first banner did not come" >&2; exit 1; }

# The pointer resting on the banner holds the rotation, so the picture is a whole banner
# and not a frame of a slide (a slide that already runs ends within half a second).
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --sync $((X + 175)) $((Y + 155))
sleep 1
import -window root out/demo.png
convert out/demo.png -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage docs/panel.png
echo "panel: $root/docs/panel.png (${WIDTH}x${HEIGHT} at ${X},${Y})"
echo "screen: $root/out/demo.png"
echo "launcher log: $(ls "$install"/LUMOLog/*_lumo.txt 2>/dev/null | head -n 1)"

if [ "$own_display" = 0 ]; then
  echo "the panel runs on $DISPLAY; press Ctrl+C to end"
  wait
fi
