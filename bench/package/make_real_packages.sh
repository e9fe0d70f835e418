#!/bin/sh
# Makes update packages for package_peer_bench from real files of this
# machine's Debian packages, each written by an ordinary archiver:
#
#   make_real_packages.sh [OUT_DIR]      (default build/bench-packages)
#
# The install folder they stand for: Windows programs (Wine's PE builds of
# shell32, windowscodecs, comctl32, gdiplus, user32; the launcher is our own
# build when build/win32 or build/win64 holds one, else Wine's user32.dll),
# fonts, pictures (Adwaita's 512 px PNG icons, JPEGs) and HTML documents,
# about 56 MiB unpacked, 20 MiB packed. Written as zip-r.zip (Info-ZIP `zip -r`), 7z.zip
# (`7z a -tzip`) and bsdtar.zip (`bsdtar --format zip`); run the bench with
#
#   LUMO_BENCH_PACKAGES=OUT_DIR/zip-r.zip:OUT_DIR/7z.zip:OUT_DIR/bsdtar.zip \
#     bench/gfx/peer_ratios.py --cpu-time build/native/bench/package_peer_bench 11
#
# Needs zip, p7zip-full, libarchive-tools and wine64 (which brings the PE
# files); prints what is missing instead of installing it.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-"$root/build/bench-packages"}
pe=/usr/lib/i386-linux-gnu/wine/i386-windows
[ -f "$pe/shell32.dll" ] || pe=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

missing=""
for tool in zip 7z bsdtar; do command -v "$tool" >/dev/null || missing="$missing $tool"; done
[ -f "$pe/shell32.dll" ] || missing="$missing wine-PE-files"
if [ -n "$missing" ]; then
  echo "missing:$missing (apt-get install zip p7zip-full libarchive-tools wine)" >&2
  exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/res/img" "$stage/res/fonts" "$stage/doc" "$out"

launcher=$(ls "$root"/build/win32/bin/LUMOLauncher.exe "$root"/build/win64/bin/LUMOLauncher.exe \
  2>/dev/null | head -n 1 || true)
cp "${launcher:-$pe/user32.dll}" "$stage/LUMOLauncher.exe"
cp "$pe/shell32.dll" "$stage/LUMOUPdate.exe"
for dll in windowscodecs comctl32 gdiplus user32; do cp "$pe/$dll.dll" "$stage/"; done
find /usr/share/icons/Adwaita/512x512 -name '*.png' | sort | head -n 40 |
  while read -r f; do cp "$f" "$stage/res/img/$(basename "$(dirname "$f")")-$(basename "$f")"; done
find /usr/share -iname '*.jpg' | sort | head -n 10 | while read -r f; do cp "$f" "$stage/res/img/"; done
find /usr/share/fonts -name 'DejaVu*.ttf' | sort | head -n 8 | while read -r f; do cp "$f" "$stage/res/fonts/"; done
find /usr/share/doc -name '*.html' -size +20k | sort | head -n 60 |
  while read -r f; do cp "$f" "$stage/doc/$(echo "$f" | cut -d/ -f5)-$(basename "$f")"; done

rm -f "$out/zip-r.zip" "$out/7z.zip" "$out/bsdtar.zip"
(cd "$stage" && zip -q -r "$out/zip-r.zip" .)
(cd "$stage" && 7z a -tzip -bd "$out/7z.zip" . >/dev/null)
(cd "$stage" && bsdtar --format zip -cf "$out/bsdtar.zip" .)
du -sb "$stage" | awk '{printf "unpacked: %d bytes\n", $1}'
ls -l "$out"/*.zip
