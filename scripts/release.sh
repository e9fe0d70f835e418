#!/usr/bin/env bash
# Turns the source tree into what the publisher uploads (see "Releasing" in README.md).
#
#   scripts/release.sh SETTINGS_FILE [--programs DIR] [--out DIR]
#
# SETTINGS_FILE is a CMake cache script (given to cmake with -C): every setting of the
# release preset, LUMO_PACKAGE_KEY (the publisher's package key file, from lumo-pack keygen)
# and optionally LUMO_SIGN_CERT, LUMO_SIGN_KEY, LUMO_TIMESTAMP_URL, LUMO_SIGN_CA and
# LUMO_TIMESTAMP_CA (Authenticode, see scripts/sign-exe.sh).
#
# In this order: build the release preset; sign the programs; pack and sign the update
# package and write its version file; make LUMOSetup.exe (its uninstaller signed before it
# is packed); sign the setup; write MANIFEST.txt. --programs DIR takes LUMOLauncher.exe and
# LUMOUPdate.exe already built from these settings instead of building them. The output
# goes to --out DIR (default dist/release), which is made afresh. Runs offline, unless a
# timestamp server is configured. LUMO_NATIVE_PRESET (default native) names the native tree
# that builds the publisher's tool, lumo-pack.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: $0 SETTINGS_FILE [--programs DIR] [--out DIR]" >&2
  exit 2
}
log() { printf '[release] %s\n' "$*"; }
fail() {
  printf 'release: %s\n' "$*" >&2
  exit 1
}

[ $# -ge 1 ] || usage
[ -f "$1" ] || fail "the settings file $1 does not exist"
settings=$(realpath "$1")
shift
programs_in=""
out="$repo/dist/release"
while [ $# -gt 0 ]; do
  case "$1" in
    --programs) [ $# -ge 2 ] || usage; programs_in=$(realpath "$2"); shift 2 ;;
    --out) [ $# -ge 2 ] || usage; out=$(realpath -m "$2"); shift 2 ;;
    *) usage ;;
  esac
done

# The settings this script itself uses, read from the same file cmake is given.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=(LUMO_PACKAGE_KEY LUMO_UPDATE_PUBLIC_KEY LUMO_FILE_VERSION LUMO_SIGN_CERT LUMO_SIGN_KEY
       LUMO_SIGN_CA LUMO_TIMESTAMP_URL LUMO_TIMESTAMP_CA)
cat >"$work/read.cmake" <<'CMAKE'
include("${SETTINGS}")
foreach(name IN LISTS NAMES)
  message("${name}=${${name}}")
endforeach()
CMAKE
cmake "-DSETTINGS=$settings" "-DNAMES=$(IFS=';' && echo "${names[*]}")" -P "$work/read.cmake" \
  >"$work/settings.txt" 2>&1 || fail "cannot read $settings: $(cat "$work/settings.txt")"
while IFS='=' read -r name value; do
  case " ${names[*]} " in *" $name "*) printf -v "$name" '%s' "$value" ;; esac
done <"$work/settings.txt"
# Files named in the settings, relative to where the release was started.
for name in LUMO_PACKAGE_KEY LUMO_SIGN_CERT LUMO_SIGN_KEY LUMO_SIGN_CA LUMO_TIMESTAMP_CA; do
  if [ -n "${!name:-}" ]; then printf -v "$name" '%s' "$(realpath -m "${!name}")"; fi
done

[ -n "${LUMO_PACKAGE_KEY:-}" ] || fail "LUMO_PACKAGE_KEY (the package key file) is not set in $settings"
[ -f "$LUMO_PACKAGE_KEY" ] || fail "the package key $LUMO_PACKAGE_KEY does not exist"
[[ "${LUMO_UPDATE_PUBLIC_KEY:-}" =~ ^[0-9a-fA-F]{64}$ ]] ||
  fail "LUMO_UPDATE_PUBLIC_KEY (64 hex digits) is not set in $settings"
signing=0
if [ -n "${LUMO_SIGN_CERT:-}" ] || [ -n "${LUMO_SIGN_KEY:-}" ]; then
  [ -f "${LUMO_SIGN_CERT:-}" ] || fail "LUMO_SIGN_CERT names no file: '${LUMO_SIGN_CERT:-}'"
  [ -f "${LUMO_SIGN_KEY:-}" ] || fail "LUMO_SIGN_KEY names no file: '${LUMO_SIGN_KEY:-}'"
  command -v osslsigncode >/dev/null || fail "osslsigncode is missing (Debian package osslsigncode)"
  signing=1
  export LUMO_SIGN_CERT LUMO_SIGN_KEY LUMO_SIGN_CA LUMO_TIMESTAMP_URL LUMO_TIMESTAMP_CA
fi
for tool in makensis zip sha256sum; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

cd "$repo"
source scripts/lib/ccache.sh
# LUMO_NATIVE_PRESET (default native) names the native tree the publisher's tool comes from.
native=${LUMO_NATIVE_PRESET:-native}
log "the publisher's tool (native build $native)"
cmake --preset "$native" >/dev/null
cmake --build --preset "$native" --target lumo-pack >/dev/null
pack=build/$native/bin/lumo-pack

if [ -z "$programs_in" ]; then
  log "building the release preset with $settings"
  cmake --preset release --fresh -C "$settings" >/dev/null
  cmake --build --preset release
  programs_in=build/release/bin
fi
for exe in LUMOLauncher.exe LUMOUPdate.exe; do
  [ -f "$programs_in/$exe" ] || fail "$programs_in/$exe is missing"
done

version=$("$pack" version "$programs_in/LUMOLauncher.exe") ||
  fail "cannot read the version of $programs_in/LUMOLauncher.exe"
if [ -n "${LUMO_FILE_VERSION:-}" ] && [ "$LUMO_FILE_VERSION" != "$version" ]; then
  fail "the launcher is version $version, the settings say LUMO_FILE_VERSION=$LUMO_FILE_VERSION"
fi
log "version $version"

rm -rf "$out"
mkdir -p "$out/programs"
cp "$programs_in/LUMOLauncher.exe" "$programs_in/LUMOUPdate.exe" "$out/programs/"

if ((signing)); then
  log "signing the programs"
  for exe in "$out"/programs/*.exe; do scripts/sign-exe.sh "$exe"; done
fi

log "packing and signing the update package"
(cd "$out/programs" && zip -q -X "$work/package.zip" LUMOLauncher.exe LUMOUPdate.exe)
"$pack" sign --version "$version" "$LUMO_PACKAGE_KEY" "$work/package.zip" "$out/lz_launcher.zip" \
  >/dev/null 2>"$work/sign.err" || fail "lumo-pack sign: $(cat "$work/sign.err")"
# A warning means the updater would refuse the package.
if [ -s "$work/sign.err" ]; then fail "lumo-pack sign: $(cat "$work/sign.err")"; fi
"$pack" verify "$LUMO_UPDATE_PUBLIC_KEY" "$out/lz_launcher.zip" >"$work/verify.out" ||
  fail "the package is not accepted under LUMO_UPDATE_PUBLIC_KEY (is LUMO_PACKAGE_KEY its key?): $(cat "$work/verify.out")"
"$pack" ini "$version" "$out/lz_launcher.ini"

log "making LUMOSetup.exe"
sign_command=()
if ((signing)); then sign_command=("$repo/scripts/sign-exe.sh"); fi
scripts/make-setup.sh "$out/programs" "$out/LUMOSetup.exe" x86-unicode "${sign_command[@]}"
if ((signing)); then
  log "signing the setup"
  scripts/sign-exe.sh "$out/LUMOSetup.exe"
fi

if ((signing)); then
  subject=$(openssl x509 -in "$LUMO_SIGN_CERT" -noout -subject 2>/dev/null ||
            openssl x509 -inform DER -in "$LUMO_SIGN_CERT" -noout -subject)
  signature="Authenticode: SHA-256, $subject${LUMO_TIMESTAMP_URL:+, timestamped by $LUMO_TIMESTAMP_URL}"
else
  signature="Authenticode: UNSIGNED (no LUMO_SIGN_CERT and LUMO_SIGN_KEY in the settings)"
fi
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
git diff --quiet HEAD 2>/dev/null || commit="$commit (with uncommitted changes)"
{
  echo "# LUMO Zone release $version"
  echo "# made $(date -u +%Y-%m-%dT%H:%M:%SZ) from commit $commit"
  echo "# $signature"
  echo "# update package signed for the public key $LUMO_UPDATE_PUBLIC_KEY"
  echo "# SHA-256 of each file (sha256sum -c MANIFEST.txt):"
  (cd "$out" && sha256sum LUMOSetup.exe lz_launcher.zip lz_launcher.ini programs/*.exe)
} >"$out/MANIFEST.txt"

log "made in $out:"
sed 's/^/  /' "$out/MANIFEST.txt"
if ((!signing)); then
  log "UNSIGNED: the programs and LUMOSetup.exe carry no Authenticode signature;"
  log "set LUMO_SIGN_CERT and LUMO_SIGN_KEY in the settings to sign them"
fi
