#!/usr/bin/env bash
# Resamples pictures with lumo-image and with ImageMagick's Lanczos filter and
# reports how far apart the results are, per channel value (0..255). Not part
# of the unit tests: it needs ImageMagick and Python 3.
#
#   compare_resize.sh [-b BIN] [-t MAX] FILE WIDTH HEIGHT [WIDTH HEIGHT ...]
#
# Fails when a channel differs by more than MAX (default 3). ImageMagick
# keeps its pass between the two directions as clamped 16-bit values, and
# leaves taps past the edge out instead of repeating the edge pixel, so
# noisy pictures and the outermost pixels may differ by a few levels.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin="$root/build/native/bin"
max=3
while [[ ${1:-} == -* ]]; do
  case $1 in
    -b) bin=$2 ;;
    -t) max=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[[ $# -ge 3 ]] || { echo "usage: $0 [-b BIN] [-t MAX] FILE WIDTH HEIGHT ..." >&2; exit 2; }
file=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
while [[ $# -ge 2 ]]; do
  w=$1 h=$2
  shift 2
  convert "$file[0]" -filter Lanczos -resize "${w}x${h}!" -depth 8 RGBA:"$work/ref.rgba"
  "$bin/lumo-image" resize "$file" "$w" "$h" "$work/out.pam"
  python3 - "$work/ref.rgba" "$work/out.pam" "$w" "$h" "$max" "$file" <<'PY' || status=1
import sys
ref = open(sys.argv[1], "rb").read()
pam = open(sys.argv[2], "rb").read()
w, h, limit = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
out = pam[len(pam) - w * h * 4:]
diff = [abs(a - b) for a, b in zip(ref, out)]
edge = lambda i: (i // 4) % w in (0, w - 1) or (i // 4) // w in (0, h - 1)
inner = [d for i, d in enumerate(diff) if not edge(i)] or [0]
print(f"{sys.argv[6]} -> {w}x{h}: max {max(diff)} (inside the border {max(inner)}), "
      f"mean {sum(diff) / len(diff):.3f}")
sys.exit(0 if max(diff) <= limit else 1)
PY
done
exit $status
