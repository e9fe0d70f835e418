#!/usr/bin/env bash
# Makes LUMOSetup.exe from installer/LUMOSetup.nsi with NSIS (makensis).
#
#   scripts/make-setup.sh PROGRAMS_DIR OUT.exe [x86-unicode|amd64-unicode] [SIGN_COMMAND]
#
# PROGRAMS_DIR holds LUMOLauncher.exe and LUMOUPdate.exe; the setup carries them, and its
# version is the launcher's. The target defaults to x86-unicode (the 32-bit setup of the
# shipped 32-bit programs). SIGN_COMMAND, when given, is run as `SIGN_COMMAND FILE` on the
# uninstaller before makensis packs it into the setup.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

if [ $# -lt 2 ] || [ $# -gt 4 ]; then
  echo "usage: $0 PROGRAMS_DIR OUT.exe [x86-unicode|amd64-unicode] [SIGN_COMMAND]" >&2
  exit 2
fi
programs=$(cd "$1" && pwd)
out=$(realpath -m "$2")
target=${3:-x86-unicode}
sign=${4:-}
for exe in LUMOLauncher.exe LUMOUPdate.exe; do
  [ -f "$programs/$exe" ] || { echo "make-setup: $programs/$exe is missing" >&2; exit 1; }
done
command -v makensis >/dev/null || { echo "make-setup: makensis is missing (Debian package nsis)" >&2; exit 1; }

args=(-V2 -INPUTCHARSET UTF8 -WX "-DPROGRAMS=$programs" "-DOUTFILE=$out" "-DTARGET=$target")
[ -n "$sign" ] && args+=("-DSIGN_COMMAND=$sign")
mkdir -p "$(dirname "$out")"
makensis "${args[@]}" "$repo/installer/LUMOSetup.nsi"
