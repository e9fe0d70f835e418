#!/usr/bin/env bash
# Makes the picture corpus the peer benchmark decodes: photographs and artwork
# from Debian's packages, cut to the banners' shape and scaled to 350 x 196,
# 700 x 392 and 1920 x 1080, each written
#   - as PNG by three ordinary writers: ImageMagick (its own filter choice),
#     Pillow (its defaults) and libpng with its defaults (netpbm's pnmtopng),
#     opaque RGB and RGBA with soft rounded corners (a banner cut out of its
#     background), and by ImageMagick as a 256-colour palette picture;
#   - as JPEG (ImageMagick, quality 85) and as GIF (ImageMagick's 256 colours).
# Nothing here is chosen to suit our decoder: the writers run with their
# defaults.
#
#   bench/pictures/make_corpus.sh [OUTDIR]      (default: build/corpus)
#
# It installs the tools it needs (imagemagick, python3-pil, netpbm) with
# apt-get when they are missing (run it as root then), and fetches the picture
# packages with `apt-get download` and unpacks their pictures into OUTDIR/src
# without installing them: python3-skimage would pull in SciPy and more for
# its sample pictures alone. The files are named
#   SOURCE_WxH_WRITER_KIND.png | SOURCE_WxH.jpg | SOURCE_WxH.gif
# and OUTDIR/filters.txt tells, per PNG, how many rows use each filter type.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(realpath -m "${1:-$root/build/corpus}")
mkdir -p "$out/src" "$out/work"
py=/usr/bin/python3  # Debian's, where python3-pil installs

# --- tools -----------------------------------------------------------------
missing=()
for pkg in imagemagick python3-pil netpbm; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  [[ $(id -u) -eq 0 ]] || { echo "please install: ${missing[*]} (or run this as root)" >&2; exit 2; }
  apt-cache policy "${missing[0]}" | grep -q 'Candidate: [0-9]' || apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- the pictures --------------------------------------------------------------
# Package, path inside it, our name for it, and whether it is large enough for
# a full-screen picture (only ever scaled down).
sources=(
  "mate-backgrounds usr/share/backgrounds/mate/nature/Garden.jpg garden-photo full"
  "mate-backgrounds usr/share/backgrounds/mate/nature/Storm.jpg storm-photo full"
  "python3-skimage usr/lib/python3/dist-packages/skimage/data/coffee.png coffee-photo banner"
  "mate-backgrounds usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg elephants-art full"
  "gnome-backgrounds usr/share/backgrounds/gnome/adwaita-l.webp adwaita-art full"
)
debs="$out/src/debs"
mkdir -p "$debs"
for pkg in $(printf '%s\n' "${sources[@]}" | cut -d' ' -f1 | sort -u); do
  if ! ls "$debs/${pkg}"_*.deb >/dev/null 2>&1; then
    apt-cache policy "$pkg" | grep -q 'Candidate: [0-9]' || apt-get update -qq
    # apt's download sandbox user cannot write into a root-owned folder.
    (cd "$debs" && apt-get download -q -o APT::Sandbox::User=root "$pkg")
  fi
done
for entry in "${sources[@]}"; do
  read -r pkg path name _ <<<"$entry"
  file="$out/src/$name.${path##*.}"
  [[ -s $file ]] && continue
  dpkg-deb --fsys-tarfile "$debs/${pkg}"_*.deb | tar -xO "./$path" >"$file"
done

# --- cut, scale, write ---------------------------------------------------------
w="$out/work"
for entry in "${sources[@]}"; do
  read -r _ path name reach <<<"$entry"
  src="$out/src/$name.${path##*.}"
  sizes=(350x196 700x392)
  [[ $reach == full ]] && sizes+=(1920x1080)
  for size in "${sizes[@]}"; do
    base="${name}_${size}"
    W=${size%x*} H=${size#*x}
    # The middle of the picture at the target's shape, scaled down to it.
    convert "$src" -colorspace sRGB -resize "${size}^" -gravity center -extent "$size" \
      -strip "$w/base.ppm"
    # Alpha: rounded corners with an antialiased edge.
    r=$((H / 12))
    convert -size "$size" xc:black -fill white \
      -draw "roundrectangle 0,0,$((W - 1)),$((H - 1)),$r,$r" -blur 0x1 "$w/mask.pgm"

    convert "$w/base.ppm" -strip "PNG24:$out/${base}_imagemagick_rgb.png"
    convert "$w/base.ppm" "$w/mask.pgm" -alpha off -compose CopyOpacity -composite -strip \
      "PNG32:$out/${base}_imagemagick_rgba.png"
    convert "$w/base.ppm" -colors 256 -strip "PNG8:$out/${base}_imagemagick_palette.png"
    "$py" - "$w/base.ppm" "$w/mask.pgm" "$out/${base}_pillow" <<'EOF'
import sys
from PIL import Image
base, mask, out = sys.argv[1:]
im = Image.open(base).convert("RGB")
im.save(out + "_rgb.png")
im.putalpha(Image.open(mask).convert("L"))
im.save(out + "_rgba.png")
EOF
    pnmtopng -quiet "$w/base.ppm" >"$out/${base}_libpng_rgb.png"
    pnmtopng -quiet -alpha="$w/mask.pgm" "$w/base.ppm" >"$out/${base}_libpng_rgba.png"
    convert "$w/base.ppm" -quality 85 -strip "$out/${base}.jpg"
    convert "$w/base.ppm" -strip "$out/${base}.gif"
  done
done
rm -rf "$w"

# --- what the writers chose ------------------------------------------------------
"$py" - "$out" >"$out/filters.txt" <<'EOF'
import os, struct, sys, zlib
folder = sys.argv[1]
print("file                                          rows  none   sub    up   avg paeth  (% of rows)")
for name in sorted(f for f in os.listdir(folder) if f.endswith(".png")):
    data = open(os.path.join(folder, name), "rb").read()
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    width, height, depth, ctype, _, _, interlace = ihdr
    bits = depth * {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    raw, stride = zlib.decompress(idat), (width * bits + 7) // 8 + 1
    counts = [0] * 5
    for y in range(height):  # the corpus has no interlaced pictures
        counts[raw[y * stride]] += 1
    print(f"{name:44} {height:5} " + " ".join(f"{100 * c / height:5.1f}" for c in counts))
EOF
echo "corpus: $(ls "$out"/*.png | wc -l) PNG, $(ls "$out"/*.jpg | wc -l) JPEG," \
  "$(ls "$out"/*.gif | wc -l) GIF in $out (filters.txt: the PNG writers' filter choice)"
