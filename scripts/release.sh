#!/usr/bin/env bash
# Turns a tagged source tree into what the publisher uploads (see docs/releasing.md).
#
#   scripts/release.sh SETTINGS_FILE [--programs DIR | --reuse RELEASE_DIR] [--out DIR]
#                      [--last-ini FILE_OR_URL [--last-ini-line-one]]
#                      [--delta-from RELEASE_DIR]... [--candidate PERCENT [--salt SALT]]
#                      [--allow-dirty] [--untagged] [--unsigned] [--same-version]
#
# SETTINGS_FILE is a CMake cache script (given to cmake with -C): every setting of the
# release preset, LUMO_PACKAGE_KEY (the publisher's package key file, from lumo-pack keygen)
# and optionally LUMO_SIGN_CERT, LUMO_SIGN_KEY, LUMO_TIMESTAMP_URL, LUMO_SIGN_CA and
# LUMO_TIMESTAMP_CA (Authenticode, see scripts/sign-exe.sh).
#
# Before anything is built or written it refuses what a release must not be, every refusal
# at once, each naming the flag that allows it: changes or untracked files in the tree
# (--allow-dirty), HEAD without the tag v<version> (--untagged), no Authenticode certificate
# (--unsigned), the version of the last release (--same-version), an --out folder that holds
# this version's published files (--reuse), a --last-ini with line 1 only
# (--last-ini-line-one); and for good: a version below the last release or withdrawn, a
# loopback or .test host, the sandbox key, a --last-ini whose signed lines lumo-pack
# verify-ini refuses, --programs not built by a release build of these settings from a clean
# tree at HEAD, an --out folder that holds anything but an earlier release. The last release
# is the version file given with --last-ini (a file or an http(s) address: the live
# lz_launcher.ini; a candidate it names counts), else the highest v* tag that is not on HEAD.
#
# Published files never change: --reuse RELEASE_DIR (an earlier release folder of this
# version, its MANIFEST.txt signed by the package key) takes its programs, setup, package and
# deltas byte for byte instead of building and signing them again (the stamp is checked
# against the commit its manifest names, not HEAD), adds only deltas it does not hold, and
# writes the version file and the manifest. Without it, a run whose --out holds this
# version's v/ folder is refused. Day-to-day steering of a published rollout (widen, pause,
# finish, renew) needs no release: lumo-pack steer (docs/steering.md).
#
# --candidate PERCENT publishes the version as a staged rollout's candidate for PERCENT % of the
# PCs (their bucket for SALT, default v<version>): the version file keeps line 1 of --last-ini
# (required; the stable version, which the candidate must be above) and lz_launcher.zip is not
# written, so the fixed address goes on serving the stable package; the candidate's package and
# deltas are at their versioned addresses. lumo-pack steer widens, pauses and finishes it.
#
# Every version file carries serial= above the live one's; with a candidate, the pause file
# (pause/lz_launcher.ini, the candidate at 0 %) and the withdrawal file
# (withdraw/lz_launcher.ini) are signed beside it, kept off the distribution host until used.
#
# Then, in this order: build the release preset (the two programs); check that both
# programs carry the stamp of a release build of these settings at HEAD (the same for
# --programs DIR, which takes LUMOLauncher.exe and LUMOUPdate.exe already built instead);
# sign the programs; pack and sign the update package, copy it to its versioned address
# v/<version>/lz_launcher.zip, make a delta v/<version>/from-<old>.zip from each
# --delta-from RELEASE_DIR (an earlier release folder: its programs/ hold that version) and
# write the version file, its signed lines naming the package and the deltas; make
# LUMOSetup.exe (its uninstaller signed before it is packed); sign the setup; write
# MANIFEST.txt and sign it with the package key (MANIFEST.txt.sig). The output goes to --out
# DIR (default dist/release); only the files an earlier release wrote there are replaced.
# Runs offline, unless a timestamp server or an --last-ini address is given.
#
# The publisher's tool, lumo-pack, is built in the native tree LUMO_NATIVE_PRESET (default
# native), or taken from LUMO_PACK_TOOL when that names it.
#
# Exit status: 0 made; 1 a step failed or the settings contradict each other; 2 wrong usage;
# 3 refused, and the flag the message names allows it; 4 refused, and nothing allows it.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: $0 SETTINGS_FILE [--programs DIR | --reuse RELEASE_DIR] [--out DIR]" >&2
  echo "       [--last-ini FILE_OR_URL [--last-ini-line-one]]" >&2
  echo "       [--delta-from RELEASE_DIR]... [--candidate PERCENT [--salt SALT]]" >&2
  echo "       [--allow-dirty] [--untagged] [--unsigned] [--same-version]" >&2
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
last_ini=""
delta_from=()
candidate="" salt=""
allow_dirty=0 untagged=0 unsigned=0 same_version=0 line_one=0
reuse=""
while [ $# -gt 0 ]; do
  case "$1" in
    --programs) [ $# -ge 2 ] || usage; programs_in=$(realpath "$2"); shift 2 ;;
    --reuse) [ $# -ge 2 ] || usage; reuse=$(realpath -m "$2"); shift 2 ;;
    --last-ini-line-one) line_one=1; shift ;;
    --out) [ $# -ge 2 ] || usage; out=$(realpath -m "$2"); shift 2 ;;
    --last-ini) [ $# -ge 2 ] || usage; last_ini=$2; shift 2 ;;
    --delta-from) [ $# -ge 2 ] || usage; delta_from+=("$(realpath -m "$2")"); shift 2 ;;
    --candidate) [ $# -ge 2 ] && [[ "$2" =~ ^(100|[1-9]?[0-9])$ ]] || usage; candidate=$2; shift 2 ;;
    --salt) [ $# -ge 2 ] && [[ "$2" =~ ^[!-~]{1,64}$ ]] || usage; salt=$2; shift 2 ;;
    --allow-dirty) allow_dirty=1; shift ;;
    --untagged) untagged=1; shift ;;
    --unsigned) unsigned=1; shift ;;
    --same-version) same_version=1; shift ;;
    *) usage ;;
  esac
done
[ -z "$reuse" ] || [ -z "$programs_in" ] || usage

# The settings this script itself uses, and the digest of those compiled into the programs
# (cmake/LumoStamp.cmake, the build's own function), read from the same file cmake is given.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=(LUMO_PACKAGE_KEY LUMO_FILE_VERSION LUMO_SIGN_CERT LUMO_SIGN_KEY LUMO_SIGN_CA
       LUMO_TIMESTAMP_URL LUMO_TIMESTAMP_CA)
cat >"$work/read.cmake" <<'CMAKE'
include("${SETTINGS}")
include("${REPO}/cmake/LumoStamp.cmake")
lumo_settings_digest(digest)
message("LUMO_SETTINGS_SHA256=${digest}")
foreach(name IN LISTS NAMES LUMO_COMPILED_SETTINGS)
  message("${name}=${${name}}")
endforeach()
CMAKE
cmake "-DSETTINGS=$settings" "-DREPO=$repo" "-DNAMES=$(IFS=';' && echo "${names[*]}")" \
  -P "$work/read.cmake" >"$work/settings.txt" 2>&1 ||
  fail "cannot read $settings: $(cat "$work/settings.txt")"
compiled=()
while IFS='=' read -r name value; do
  case "$name" in
    LUMO_*) printf -v "$name" '%s' "$value" ;;
  esac
  case "$name" in
    LUMO_*_HOST | LUMO_UPDATE_PUBLIC_KEY | LUMO_ZONE_API_KEY) compiled+=("$name") ;;
  esac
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
for tool in git makensis zip sha256sum; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

# Every refusal of the run is gathered and reported at once: each with the flag that allows it
# (exit 3), or for good (4) when any one is.
refusals=()
refused_for_good=0
refuse() { refusals+=("$*"); }
refuse_for_good() {
  refusals+=("$*")
  refused_for_good=1
}
report_refusals() {
  if ((${#refusals[@]})); then
    for r in "${refusals[@]}"; do printf 'release: refused: %s\n' "$r" >&2; done
    exit $((refused_for_good ? 4 : 3))
  fi
}

# Hosts no café PC can reach: this machine, and the names reserved for tests; in any letter
# case, with or without a port, IPv6 with or without brackets.
for name in "${compiled[@]}"; do
  case "$name" in *_HOST) ;; *) continue ;; esac
  host=${!name,,}
  case "$host" in
    \[*) host=${host#\[}; host=${host%%\]*} ;;  # [::1] and [::1]:port
    *:*:*) ;;                                    # bare IPv6: no port to strip
    *) host=${host%:*} ;;                        # name:port
  esac
  host=${host%.}
  case "$host" in
    127.* | localhost | *.localhost | ::1 | 0:0:0:0:0:0:0:1 | ::ffff:127.* | 0.0.0.0 | ::)
      refuse_for_good "$name=${!name} is a loopback address: no café PC reaches it" ;;
    test | *.test)
      refuse_for_good "$name=${!name} is a .test host, a name reserved for tests" ;;
  esac
done
# The sandbox key pair's private half is in the repository: a release under it would take
# updates signed by anyone.
sandbox_public=$(tr -d ' \r\n' <"$repo/tests/fixtures/keys/sandbox.pub")
if [ "${LUMO_UPDATE_PUBLIC_KEY,,}" = "${sandbox_public,,}" ]; then
  refuse_for_good "LUMO_UPDATE_PUBLIC_KEY is the sandbox test key, whose private half is in the repository"
fi
if [ "$(tr -d ' \r\n' <"$LUMO_PACKAGE_KEY" | tr 'A-F' 'a-f')" = \
     "$(tr -d ' \r\n' <"$repo/tests/fixtures/keys/sandbox.key" | tr 'A-F' 'a-f')" ]; then
  refuse_for_good "LUMO_PACKAGE_KEY $LUMO_PACKAGE_KEY is the sandbox test key, which is in the repository"
fi

# --out: missing, empty, or an earlier release and nothing else; checked before any file is
# touched, as only the files a release writes are ever replaced there.
version_re='[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+'
release_files=(MANIFEST.txt MANIFEST.txt.sig LUMOSetup.exe lz_launcher.zip lz_launcher.ini
               programs/LUMOLauncher.exe programs/LUMOUPdate.exe
               pause/lz_launcher.ini withdraw/lz_launcher.ini)
for name in settings LUMO_PACKAGE_KEY LUMO_SIGN_CERT LUMO_SIGN_KEY LUMO_SIGN_CA LUMO_TIMESTAMP_CA \
            programs_in; do
  path=${!name:-}
  if [ -n "$path" ] && [[ "$(realpath -m "$path")/" == "$out/"* ]]; then
    refuse_for_good "--out $out holds $path (${name/programs_in/--programs}): it is never replaced"
  fi
done
for earlier in ${delta_from[@]+"${delta_from[@]}"}; do
  if [[ "$earlier/" == "$out/"* ]]; then
    refuse_for_good "--delta-from $earlier lies in --out $out, whose programs this release replaces"
  fi
done
if [ -e "$out" ] || [ -L "$out" ]; then
  if [ ! -d "$out" ] || [ -L "$out" ]; then
    refuse_for_good "--out $out is not a folder"
  elif [ -n "$(ls -A "$out")" ] && [ ! -f "$out/MANIFEST.txt" ]; then
    refuse_for_good "--out $out is neither empty nor an earlier release (it has no MANIFEST.txt)"
  elif [ -n "$(ls -A "$out")" ]; then
    while IFS= read -r -d '' entry; do
      entry=${entry#"$out"/}
      if [[ "$entry" =~ ^(programs|pause|withdraw)$ ]] && [ -d "$out/$entry" ] && [ ! -L "$out/$entry" ]; then continue; fi
      # The versioned packages and deltas: v/<version>/lz_launcher.zip, v/<version>/from-<old>.zip.
      if [[ "$entry" =~ ^v(/$version_re)?$ ]] && [ -d "$out/$entry" ] && [ ! -L "$out/$entry" ]; then continue; fi
      if [[ "$entry" =~ ^v/$version_re/(lz_launcher|from-$version_re)\.zip$ ]] && [ -f "$out/$entry" ] &&
        [ ! -L "$out/$entry" ]; then continue; fi
      case " ${release_files[*]} " in
        *" $entry "*) [ -f "$out/$entry" ] && [ ! -L "$out/$entry" ] && continue ;;
      esac
      refuse_for_good "--out $out holds $entry, which no release writes: only an empty folder" \
        "or an earlier release's is replaced"
    done < <(find "$out" -mindepth 1 -print0)
  fi
fi

source "$repo/scripts/lib/ccache.sh"
jobs=${LUMO_JOBS:-$(nproc)}
if [ -n "${LUMO_PACK_TOOL:-}" ]; then
  pack=$(realpath "$LUMO_PACK_TOOL")
  [ -x "$pack" ] || fail "LUMO_PACK_TOOL=$LUMO_PACK_TOOL is not a program"
else
  native=${LUMO_NATIVE_PRESET:-native}
  log "the publisher's tool (native build $native)"
  (cd "$repo" && cmake --preset "$native" >/dev/null &&
     cmake --build --preset "$native" -j "$jobs" --target lumo-pack >/dev/null)
  pack=$repo/build/$native/bin/lumo-pack
fi

# What is released: the tree at HEAD, its version, the last release's.
cd "$repo"
head=$(git rev-parse --verify HEAD 2>/dev/null) || fail "$repo is not a git checkout with a commit"
version=${LUMO_FILE_VERSION:-}
if [ -z "$version" ]; then
  version=$(sed -n 's/^project(LUMOZone VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
fi
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the version '$version' is not a.b.c.d"
[ -n "$candidate" ] || [ -z "$salt" ] || usage
salt=${salt:-v$version}

# --reuse: an earlier release folder of this very version, vouched for by the package key.
built_from=$head released_name=HEAD
if [ -n "$reuse" ]; then
  [ -f "$reuse/v/$version/lz_launcher.zip" ] && [ -f "$reuse/programs/LUMOLauncher.exe" ] ||
    fail "--reuse $reuse is no release folder of $version (no v/$version/lz_launcher.zip or programs/)"
  "$pack" verify-file "$reuse/MANIFEST.txt" "$LUMO_UPDATE_PUBLIC_KEY" >"$work/verify.out" ||
    fail "--reuse $reuse: its MANIFEST.txt is not signed by LUMO_UPDATE_PUBLIC_KEY: $(cat "$work/verify.out")"
  (cd "$reuse" && sha256sum --quiet --strict -c MANIFEST.txt >"$work/verify.out" 2>&1) ||
    fail "--reuse $reuse: its files are not those its MANIFEST.txt names: $(cat "$work/verify.out")"
  built_from=$(sed -n 's/^# commit \([0-9a-f]*\),.*/\1/p' "$reuse/MANIFEST.txt")
  released_name="the commit of $reuse/MANIFEST.txt"
  [ -n "$built_from" ] || fail "--reuse $reuse: its MANIFEST.txt names no commit"
  programs_in=$reuse/programs
  same_version=1
elif [ -d "$out/v/$version" ]; then
  refuse "--out $out holds v/$version, published by an earlier run: its files never change" \
    "(--reuse $out takes them as they are)"
fi

# Prints the higher of two a.b.c.d versions.
higher() { printf '%s\n%s\n' "$1" "$2" | sort -t. -k1,1n -k2,2n -k3,3n -k4,4n | tail -n 1; }
last="" last_from="" live_signed=0 withdrawn=""
if [ -n "$last_ini" ]; then
  case "$last_ini" in
    http://* | https://*)
      curl -fsSL --max-time 60 -o "$work/live.ini" "$last_ini" || fail "cannot fetch --last-ini $last_ini" ;;
    *)
      cp -- "$last_ini" "$work/live.ini" || fail "cannot read --last-ini $last_ini" ;;
  esac
  ini=$(cat "$work/live.ini")
  last=$(printf '%s\n' "$ini" | tr -d '\r' | sed -n '1s/^\xEF\xBB\xBF//; s/^version=\([0-9.]*\)$/\1/p' | sed -n 1p)
  [[ "$last" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
    fail "--last-ini $last_ini holds no line version=a.b.c.d"
  stable=$last
  last_from="--last-ini $last_ini"
  if [ "$(printf '%s\n' "$ini" | tr -d '\r' | grep -c .)" -gt 1 ]; then
    # Its signed lines are taken only as the updater would take them.
    if "$pack" verify-ini "$work/live.ini" "$LUMO_UPDATE_PUBLIC_KEY" >"$work/live.out" 2>&1; then
      live_signed=1
      withdrawn=$(printf '%s\n' "$ini" | tr -d '\r' | sed -n 's/^withdrawn=\([0-9.]*\)$/\1/p' | sed -n 1p)
      sed -n 's/^  \(expires .*\)$/release: --last-ini \1/p; s/^\(warning: .*\)$/release: \1/p' "$work/live.out" >&2
    else
      refuse_for_good "--last-ini $last_ini: lumo-pack verify-ini refuses its signed lines under" \
        "LUMO_UPDATE_PUBLIC_KEY: $(sed -n 1p "$work/live.out")"
    fi
  elif ((!line_one)); then
    refuse "--last-ini $last_ini has line 1 only (no signed lines, serial or candidate to follow)" \
      "(--last-ini-line-one allows it)"
  fi
  published=$(printf '%s\n' "$ini" | tr -d '\r' | sed -n 's/^candidate=\([0-9.]*\) .*/\1/p' | sed -n 1p)
  if ((live_signed)) && [[ "$published" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] &&
    [ "$(higher "$last" "$published")" != "$last" ]; then
    last=$published
    last_from="--last-ini $last_ini, its candidate"
  fi
else
  on_head=" $(git tag --points-at HEAD | tr '\n' ' ') "
  while IFS= read -r tag; do
    [[ "$tag" =~ ^v[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || continue
    [[ "$on_head" == *" $tag "* ]] && continue
    if [ -z "$last" ] || [ "$(higher "$last" "${tag#v}")" != "$last" ]; then
      last=${tag#v}
      last_from="tag $tag"
    fi
  done < <(git tag --list 'v*')
fi

if [ -n "$candidate" ]; then
  [ -n "$last_ini" ] ||
    fail "--candidate needs --last-ini: its line 1, the stable version, stays line 1"
  [ "$(higher "$stable" "$version")" = "$version" ] && [ "$stable" != "$version" ] ||
    fail "a candidate is above the stable version: $version is not above $stable (line 1 of --last-ini $last_ini)"
fi

changes=$(git status --porcelain --untracked-files=all)
tree_state="clean"
if [ -n "$reuse" ]; then
  tree_state="not built: programs and packages of $reuse, built from $built_from"
elif [ -n "$changes" ]; then
  tree_state="with changes (--allow-dirty): $(echo "$changes" | wc -l) files"
  if ((!allow_dirty)); then
    refuse "the tree has changes or untracked files (--allow-dirty allows it):
$(printf '%s\n' "$changes" | sed -n '1,10s/^/    /p')"
  fi
fi
tag="v$version"
if [[ $'\n'"$(git tag --points-at "$built_from" 2>/dev/null)"$'\n' == *$'\n'"$tag"$'\n'* ]]; then
  tag_state="$tag"
else
  tag_state="untagged (--untagged): $released_name has no tag $tag"
  ((untagged)) || refuse "$released_name $built_from has no tag $tag (--untagged allows it)"
fi
if ((!signing && !unsigned)) && [ -z "$reuse" ]; then
  refuse "no Authenticode certificate: LUMO_SIGN_CERT and LUMO_SIGN_KEY are not set (--unsigned allows it)"
fi
if [ -n "$withdrawn" ] && [ "$withdrawn" = "$version" ]; then
  refuse_for_good "version $version was withdrawn (withdrawn= in --last-ini $last_ini): it is never published again"
fi
if [ -n "$last" ]; then
  if [ "$last" = "$version" ]; then
    ((same_version)) ||
      refuse "version $version is the last release's ($last_from) (--same-version allows it)"
  elif [ "$(higher "$last" "$version")" = "$last" ]; then
    refuse_for_good "version $version is below the last release, $last ($last_from); nothing allows it"
  fi
fi

# The programs must be this release's own: a release build of these settings from a clean
# tree at the commit released (HEAD, or the commit the reused release's manifest names).
stamp() { sed -n "s/^$1=//p" "$work/stamp"; }
check_stamps() {
  local exe
  for exe in LUMOLauncher.exe LUMOUPdate.exe; do
    if [ ! -f "$programs_in/$exe" ]; then
      refuse_for_good "$programs_in/$exe is missing"
      continue
    fi
    if ! "$pack" stamp "$programs_in/$exe" >"$work/stamp" 2>&1; then
      refuse_for_good "$programs_in/$exe: $(cat "$work/stamp")"
      continue
    fi
    [ "$(stamp build)" = release ] ||
      refuse_for_good "$programs_in/$exe was built with the sandbox preset (build=$(stamp build)), not the release preset"
    [ "$(stamp commit)" = "$built_from" ] ||
      refuse_for_good "$programs_in/$exe was built from commit $(stamp commit), $released_name is $built_from"
    [ "$(stamp tree)" = clean ] ||
      refuse_for_good "$programs_in/$exe was built from a tree with uncommitted changes (tree=$(stamp tree))"
    [ "$(stamp settings-sha256)" = "$LUMO_SETTINGS_SHA256" ] ||
      refuse_for_good "$programs_in/$exe was built with other settings: its settings digest is" \
        "$(stamp settings-sha256), $settings gives $LUMO_SETTINGS_SHA256"
  done
}
if [ -n "$programs_in" ]; then check_stamps; fi
report_refusals

if [ -z "$programs_in" ]; then
  log "building the release preset with $settings"
  cmake --preset release --fresh -C "$settings" >/dev/null
  cmake --build --preset release -j "$jobs" --target LUMOLauncher LUMOUPdate
  programs_in=$repo/build/release/bin
  check_stamps
  report_refusals
fi

built=$("$pack" version "$programs_in/LUMOLauncher.exe") ||
  fail "cannot read the version of $programs_in/LUMOLauncher.exe"
if [ "$built" != "$version" ]; then
  if [ -n "${LUMO_FILE_VERSION:-}" ]; then
    fail "the launcher is version $built, the settings say LUMO_FILE_VERSION=$version"
  fi
  fail "the launcher is version $built, the project's version is $version"
fi
log "version $version of commit $built_from ($tag_state)"

# The reused release's files, byte for byte (staged first: --reuse may be --out itself).
if [ -n "$reuse" ]; then
  mkdir -p "$work/reused/programs" "$work/reused/v"
  cp -p "$reuse"/programs/*.exe "$work/reused/programs/"
  cp -p "$reuse/LUMOSetup.exe" "$work/reused/" 2>/dev/null || true
  cp -pr "$reuse/v/$version" "$work/reused/v/"
fi
for file in "${release_files[@]}"; do rm -f "$out/$file"; done
mkdir -p "$out/programs" "$out/v/$version"
package=$out/v/$version/lz_launcher.zip
if [ -n "$reuse" ]; then
  log "taking the programs, the setup, the package and its deltas of $reuse as they are"
  cp -p "$work/reused/programs/"*.exe "$out/programs/"
  [ ! -f "$work/reused/LUMOSetup.exe" ] || cp -p "$work/reused/LUMOSetup.exe" "$out/"
  for file in "$work/reused/v/$version"/*.zip; do
    cmp -s "$file" "$out/v/$version/${file##*/}" || cp -p "$file" "$out/v/$version/"
  done
else
  cp "$programs_in/LUMOLauncher.exe" "$programs_in/LUMOUPdate.exe" "$out/programs/"
  if ((signing)); then
    log "signing the programs"
    for exe in "$out"/programs/*.exe; do scripts/sign-exe.sh "$exe"; done
  fi
  log "packing and signing the update package"
  (cd "$out/programs" && zip -q -X "$work/package.zip" LUMOLauncher.exe LUMOUPdate.exe)
  "$pack" sign --version "$version" "$LUMO_PACKAGE_KEY" "$work/package.zip" "$package" \
    >/dev/null 2>"$work/sign.err" || fail "lumo-pack sign: $(cat "$work/sign.err")"
  # A warning means the updater would refuse the package.
  if [ -s "$work/sign.err" ]; then fail "lumo-pack sign: $(cat "$work/sign.err")"; fi
fi
"$pack" verify "$LUMO_UPDATE_PUBLIC_KEY" "$package" >"$work/verify.out" ||
  fail "the package is not accepted under LUMO_UPDATE_PUBLIC_KEY (is LUMO_PACKAGE_KEY its key?): $(cat "$work/verify.out")"
# The versioned address never changes once published; the version file's signed lines name
# it with its size and digest. Updaters in the field read only line 1 and the fixed address,
# which a candidate leaves to the stable version.
[ -n "$candidate" ] || cp "$package" "$out/lz_launcher.zip"
# A delta from each earlier release straight to this one: a zstd patch per changed file,
# new files whole. The updater takes it only when its launcher is that release's.
delta_options=()
for earlier in ${delta_from[@]+"${delta_from[@]}"}; do
  [ -f "$earlier/programs/LUMOLauncher.exe" ] ||
    fail "--delta-from $earlier is no release folder: it has no programs/LUMOLauncher.exe"
  from=$("$pack" version "$earlier/programs/LUMOLauncher.exe") ||
    fail "cannot read the version of $earlier/programs/LUMOLauncher.exe"
  # A delta published already (a reused release's) stays as it is.
  if [ ! -f "$out/v/$version/from-$from.zip" ]; then
    log "making the delta from $from ($earlier)"
    "$pack" delta "$LUMO_PACKAGE_KEY" "$earlier/programs" "$out/programs" \
      "$out/v/$version/from-$from.zip" >"$work/delta.out" 2>&1 ||
      fail "lumo-pack delta from $earlier: $(cat "$work/delta.out")"
  fi
  "$pack" verify-delta "$LUMO_UPDATE_PUBLIC_KEY" "$out/v/$version/from-$from.zip" \
    "$earlier/programs" >"$work/verify.out" 2>&1 ||
    fail "the delta from $from is not accepted: $(cat "$work/verify.out")"
done
for delta in "$out/v/$version"/from-*.zip; do
  [ -f "$delta" ] || continue
  from=${delta##*/from-}
  delta_options+=(--delta "${from%.zip}" "$delta")
done
line1=$version rollout=()
if [ -n "$candidate" ]; then
  line1=$stable
  rollout=(--candidate "$version" "$candidate" "$salt")
fi
# The file that replaces the live one: its serial above the live file's, withdrawn= carried;
# with a candidate, the pause and withdrawal files signed beside it.
live_option=()
if ((live_signed)); then live_option=(--live "$work/live.ini"); fi
"$pack" ini --key "$LUMO_PACKAGE_KEY" --expires-days "${LUMO_INI_EXPIRES_DAYS:-30}" \
  --package "$version" "$package" ${delta_options[@]+"${delta_options[@]}"} \
  ${rollout[@]+"${rollout[@]}"} ${live_option[@]+"${live_option[@]}"} --held "$out" \
  "$line1" "$out/lz_launcher.ini" >/dev/null 2>"$work/ini.err" ||
  fail "lumo-pack ini: $(cat "$work/ini.err")"
"$pack" verify-ini "$out/lz_launcher.ini" "$LUMO_UPDATE_PUBLIC_KEY" >"$work/verify.out" ||
  fail "the version file's lines are not accepted under LUMO_UPDATE_PUBLIC_KEY: $(cat "$work/verify.out")"

if [ -n "$reuse" ] && [ -f "$out/LUMOSetup.exe" ]; then
  log "LUMOSetup.exe of $reuse, as it is"
else
  log "making LUMOSetup.exe"
  sign_command=()
  if ((signing)); then sign_command=("$repo/scripts/sign-exe.sh"); fi
  scripts/make-setup.sh "$out/programs" "$out/LUMOSetup.exe" x86-unicode "${sign_command[@]}"
  if ((signing)); then
    log "signing the setup"
    scripts/sign-exe.sh "$out/LUMOSetup.exe"
  fi
fi

# The certificate's own words (PEM or DER; of a chain, the first, the signer's).
certificate() {
  openssl x509 -in "$LUMO_SIGN_CERT" -noout "$@" 2>/dev/null ||
    openssl x509 -inform DER -in "$LUMO_SIGN_CERT" -noout "$@"
}
# The first line a tool prints about its version, or "not installed".
tool_version() { { "$@" 2>&1 || echo "not installed"; } | sed -n 1p; }
# A version macro of a library's header: header, macro.
header_version() {
  local value
  value=$({ sed -n "s/^#define[[:space:]]*$2[[:space:]]*\"\{0,1\}\([^\"[:space:]]*\).*/\1/p" "$1" 2>/dev/null ||
            true; } | sed -n 1p)
  echo "${value:-unknown ($1)}"
}
json=/usr/include/nlohmann/detail/abi_macros.hpp
[ -f "$json" ] || json=/usr/include/nlohmann/json.hpp
mingw=/usr/i686-w64-mingw32/include
deps=/var/cache/lumo-deps
{
  echo "# LUMO Zone release $version"
  echo "# made $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  echo "# commit $built_from, tag $tag_state; tree $tree_state"
  echo "# last release before it: ${last:-none} (${last_from:-no earlier v* tag})"
  if [ -n "$candidate" ]; then
    echo "# staged rollout: candidate for $candidate % of the PCs (salt $salt) above the stable $stable;"
    echo "#   lz_launcher.zip is not part of it (the fixed address keeps the stable package)"
  fi
  echo "# settings SHA-256 $LUMO_SETTINGS_SHA256 (cmake/LumoStamp.cmake: every compiled-in"
  echo "#   setting; both programs carry it; the zone API key is in it, not in this file):"
  for name in "${compiled[@]}"; do
    [ "$name" = LUMO_ZONE_API_KEY ] || echo "#   $name=${!name}"
  done
  if [ -n "$reuse" ]; then
    echo "# Authenticode: as in $reuse (the programs and the setup are its own, byte for byte)"
  elif ((signing)); then
    echo "# Authenticode: SHA-256, signed with:"
    certificate -subject -issuer -dates | sed 's/^/#   /'
    certificate -fingerprint -sha256 | sed 's/^/#   /'
    echo "#   timestamp authority: ${LUMO_TIMESTAMP_URL:-none (the signatures end with the certificate)}"
  else
    echo "# Authenticode: UNSIGNED (no LUMO_SIGN_CERT and LUMO_SIGN_KEY in the settings)"
  fi
  echo "# update package and this file signed for the public key $LUMO_UPDATE_PUBLIC_KEY"
  echo "#   (lumo-pack verify-file MANIFEST.txt $LUMO_UPDATE_PUBLIC_KEY)"
  echo "# tools and libraries on the machine that made it:"
  echo "#   compiler: $(tool_version i686-w64-mingw32-g++ --version)"
  echo "#   NSIS: $(tool_version makensis -VERSION)"
  echo "#   osslsigncode: $(tool_version osslsigncode --version)"
  echo "#   zlib $(header_version "$mingw/zlib.h" ZLIB_VERSION)," \
    "libgcrypt $(header_version "$mingw/gcrypt.h" GCRYPT_VERSION)," \
    "libgpg-error $(header_version "$mingw/gpg-error.h" GPG_ERROR_VERSION)"
  echo "#   libjpeg-turbo $(header_version "$deps/libjpeg-turbo/i686-w64-mingw32/include/jconfig.h" LIBJPEG_TURBO_VERSION)," \
    "libdeflate $(header_version "$deps/libdeflate/i686-w64-mingw32/include/libdeflate.h" LIBDEFLATE_VERSION_STRING)," \
    "nlohmann/json $(header_version "$json" NLOHMANN_JSON_VERSION_MAJOR).$(header_version "$json" NLOHMANN_JSON_VERSION_MINOR).$(header_version "$json" NLOHMANN_JSON_VERSION_PATCH)"
  echo "# SHA-256 of each file (sha256sum -c MANIFEST.txt):"
  fixed=()
  [ -n "$candidate" ] || fixed=(lz_launcher.zip)
  # The held files: kept off the distribution host until a pause or a withdrawal is needed.
  [ -z "$candidate" ] || fixed+=(pause/lz_launcher.ini withdraw/lz_launcher.ini)
  (cd "$out" && sha256sum LUMOSetup.exe ${fixed[@]+"${fixed[@]}"} lz_launcher.ini programs/*.exe \
    "v/$version"/*.zip)
} >"$out/MANIFEST.txt"
"$pack" sign-file "$LUMO_PACKAGE_KEY" "$out/MANIFEST.txt" >/dev/null ||
  fail "cannot sign MANIFEST.txt"
"$pack" verify-file "$out/MANIFEST.txt" "$LUMO_UPDATE_PUBLIC_KEY" >"$work/verify.out" ||
  fail "MANIFEST.txt.sig: $(cat "$work/verify.out")"

log "made in $out:"
sed 's/^/  /' "$out/MANIFEST.txt"
if ((!signing)) && [ -z "$reuse" ]; then
  log "UNSIGNED: the programs and LUMOSetup.exe carry no Authenticode signature;"
  log "set LUMO_SIGN_CERT and LUMO_SIGN_KEY in the settings to sign them"
fi
