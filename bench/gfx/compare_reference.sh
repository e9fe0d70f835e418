#!/usr/bin/env bash
# Decodes pictures (PNG, JPEG, GIF) with lumo-image and with ImageMagick and
# compares the RGBA bytes (of the first image, for a GIF). Not part of the unit
# tests: it needs ImageMagick and Python 3.
#
#   compare_reference.sh [-b BIN] [FILE ...]
#
# Without files it compares a generated PNG corpus (make_png_corpus.py: every
# colour type and depth, Adam7, filters, tRNS, split IDATs) plus a set that
# ImageMagick itself encodes, and the committed PNG, JPEG and GIF fixtures. BIN is the folder
# holding lumo-image (default: build/native/bin). Exits 1 when any file
# differs or fails to decode.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin="$root/build/native/bin"
if [[ ${1:-} == -b ]]; then
  bin=$2
  shift 2
fi
tool="$bin/lumo-image"
[[ -x $tool ]] || { echo "no lumo-image at $tool (build it, or pass -b BIN)" >&2; exit 2; }
command -v convert >/dev/null || { echo "ImageMagick's convert is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then
  python3 "$here/make_png_corpus.py" "$work/corpus"
  # Files ImageMagick encodes itself: its own filter choice and chunk layout.
  mkdir -p "$work/im"
  src="$work/im/src.png"
  convert -seed 7 -size 29x23 gradient:'#ff000080-#0000ff' \( -size 29x23 plasma: \) \
    -compose over -composite -seed 7 -attenuate 0.4 +noise Uniform "$src"
  for interlace in None PNG; do
    convert "$src" -interlace $interlace "PNG32:$work/im/rgba8_$interlace.png"
    convert "$src" -interlace $interlace -depth 16 "PNG64:$work/im/rgba16_$interlace.png"
    convert "$src" -interlace $interlace -alpha off "PNG24:$work/im/rgb8_$interlace.png"
    convert "$src" -interlace $interlace -alpha off -depth 16 "PNG48:$work/im/rgb16_$interlace.png"
    convert "$src" -interlace $interlace -colors 200 "PNG8:$work/im/pal8_$interlace.png"
    for d in 1 2 4 8 16; do
      convert "$src" -interlace $interlace -alpha off -colorspace gray -depth $d \
        -define png:color-type=0 -define png:bit-depth=$d "$work/im/grey${d}_$interlace.png"
    done
    for d in 8 16; do
      convert "$src" -interlace $interlace -colorspace gray -depth $d \
        -define png:color-type=4 -define png:bit-depth=$d "$work/im/greya${d}_$interlace.png"
    done
    for q in 90 91 92 93 94 95; do
      convert "$src" -interlace $interlace -quality $q "PNG32:$work/im/q${q}_$interlace.png"
    done
  done
  rm "$src"
  shopt -s nullglob
  files=("$work"/corpus/*.png "$work"/im/*.png "$root"/tests/fixtures/png/*.png
    "$root"/tests/fixtures/jpeg/*.jpg "$root"/tests/fixtures/gif/*.gif)
fi

pass=0
fail=0
for f in "${files[@]}"; do
  # Files the reference refuses are ours to refuse too, except for palette
  # indices beyond the palette (files named *oor_*), which ImageMagick
  # refuses and we decode as opaque black, as libpng does.
  if ! convert "$f[0]" -depth 8 RGBA:"$work/ref.rgba" 2>"$work/ref.err"; then
    if [[ $(basename "$f") == *oor_* ]] && "$tool" decode "$f" "$work/out.pam" 2>/dev/null; then
      pass=$((pass + 1))
    elif "$tool" decode "$f" "$work/out.pam" 2>/dev/null; then
      echo "DIFF $f: ImageMagick refuses it ($(head -c 200 "$work/ref.err")), lumo-image decodes it"
      fail=$((fail + 1))
    else
      pass=$((pass + 1))
    fi
    continue
  fi
  if ! "$tool" decode "$f" "$work/out.pam" 2>"$work/err"; then
    echo "FAIL $f: $(cat "$work/err")"
    fail=$((fail + 1))
    continue
  fi
  # The PAM body is the last width*height*4 bytes.
  size=$(stat -c %s "$work/ref.rgba")
  tail -c "$size" "$work/out.pam" >"$work/out.rgba"
  if cmp -s "$work/ref.rgba" "$work/out.rgba" &&
    [[ $(head -c 80 "$work/out.pam" | sed -n 's/^WIDTH //p;s/^HEIGHT //p' | tr '\n' x) == \
      "$(identify -format '%wx%h' "$f[0]" 2>/dev/null)x" ]]; then
    pass=$((pass + 1))
  else
    echo "DIFF $f: $(cmp "$work/ref.rgba" "$work/out.rgba" 2>&1 | head -1)"
    fail=$((fail + 1))
  fi
done
echo "$pass passed, $fail failed"
[[ $fail -eq 0 ]]
