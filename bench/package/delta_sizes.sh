#!/usr/bin/env bash
# The size of an update delta against the full package, on real builds of this project's
# own 32-bit programs.
#
#   bench/package/delta_sizes.sh [OLD NEW]...
#
# For each pair of commits (default: 38b7e8f b4d2874, one commit apart, and 030cc36 156370d,
# a release's worth of changes) it checks each commit out into a temporary git worktree and
# builds that commit's LUMOLauncher.exe and LUMOUPdate.exe the way its scripts/build.sh builds
# the shipped programs: `cmake --preset win32`, then the two targets, through ccache when the
# commit has scripts/lib/ccache.sh (CCACHE_DIR is taken from the environment, so a shared cache
# can be named). Both sides use the preset's own settings; the sandbox hosts build.sh passes
# are left out on both. Then it packs the new side as scripts/release.sh does (`zip -q -X`,
# `lumo-pack sign --version`), makes the delta old -> new with `lumo-pack delta`, and, when
# the zstd command line is installed, makes `zstd -19 --long=27 --patch-from=OLD NEW` of each
# changed file for comparison. One table row per pair goes to standard output; the build logs
# go to the work folder, which is kept only on failure.
#
# Both sides of a pair usually carry the same version (the project version in CMakeLists.txt),
# and lumo-pack delta refuses a new version that is not above the old one, so every side is
# configured with -DLUMO_FILE_VERSION: LUMO_BENCH_OLD_VERSION (default 4.0.3.100) and
# LUMO_BENCH_NEW_VERSION (default 4.0.3.101), strings of the same length. Both sides are built
# in the same worktree path, one after the other, so no path differs between them either.
#
# Environment: LUMO_PACK (default build/native-asan/bin/lumo-pack of this tree), LUMO_BENCH_KEY
# (default tests/fixtures/keys/sandbox.key; a signature's size is the same for any key),
# LUMO_JOBS (default 2), LUMO_BENCH_WORK (default a new folder under ${TMPDIR:-/tmp}).
# The builds run under `nice -n 19`.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD

pack=${LUMO_PACK:-$repo/build/native-asan/bin/lumo-pack}
key=${LUMO_BENCH_KEY:-$repo/tests/fixtures/keys/sandbox.key}
jobs=${LUMO_JOBS:-2}
old_version=${LUMO_BENCH_OLD_VERSION:-4.0.3.100}
new_version=${LUMO_BENCH_NEW_VERSION:-4.0.3.101}
programs=(LUMOLauncher LUMOUPdate)

fail() {
  echo "delta_sizes.sh: $*" >&2
  exit 1
}
[ -x "$pack" ] || fail "$pack is missing (build lumo-pack, or set LUMO_PACK)"
[ -f "$key" ] || fail "$key is missing"
command -v zip >/dev/null || fail "zip is missing (Debian package zip)"
have_zstd=0
command -v zstd >/dev/null && have_zstd=1

if [ $# -eq 0 ]; then
  set -- 38b7e8f b4d2874 030cc36 156370d
fi
[ $(($# % 2)) -eq 0 ] || fail "give commits in pairs: OLD NEW [OLD NEW]..."

work=${LUMO_BENCH_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/lumo-delta-sizes.XXXXXX")}
mkdir -p "$work"
src=$work/src
cleanup() {
  if [ -d "$src" ]; then
    git -C "$repo" worktree remove --force "$src" >/dev/null 2>&1 || true
  fi
  git -C "$repo" worktree prune
}
trap cleanup EXIT

# build COMMIT VERSION OUTDIR: the commit's two 32-bit programs, copied to OUTDIR.
build() {
  local commit=$1 version=$2 outdir=$3 log
  log=$work/build-$commit-$version.log
  echo "building $commit as $version (log: $log)" >&2
  git -C "$repo" worktree add --detach "$src" "$commit" >"$log" 2>&1 ||
    fail "git worktree add $commit failed (see $log)"
  (
    cd "$src"
    if [ -f scripts/lib/ccache.sh ]; then
      source scripts/lib/ccache.sh
    fi
    nice -n 19 cmake --preset win32 -DLUMO_FILE_VERSION="$version"
    nice -n 19 cmake --build --preset win32 -j "$jobs" --target "${programs[@]}"
  ) >>"$log" 2>&1 || fail "the build of $commit failed (see $log)"
  mkdir -p "$outdir"
  for exe in "${programs[@]}"; do
    [ -f "$src/build/win32/bin/$exe.exe" ] || fail "$commit made no $exe.exe (see $log)"
    cp "$src/build/win32/bin/$exe.exe" "$outdir/$exe.exe"
  done
  git -C "$repo" worktree remove --force "$src"
}

percent() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", 100 * a / b }'
}

echo "| Old | New | Files changed | Full package (bytes) | Delta (bytes) | Delta / full | zstd CLI patches (bytes) |"
echo "|---|---|---:|---:|---:|---:|---:|"
while [ $# -gt 0 ]; do
  old=$(git -C "$repo" rev-parse --short "$1^{commit}") || fail "no commit $1"
  new=$(git -C "$repo" rev-parse --short "$2^{commit}") || fail "no commit $2"
  shift 2
  pair=$work/$old-$new
  rm -rf "$pair"
  mkdir -p "$pair"
  build "$old" "$old_version" "$pair/old"
  build "$new" "$new_version" "$pair/new"

  (cd "$pair/new" && zip -q -X "$pair/package.zip" "${programs[@]/%/.exe}")
  "$pack" sign --version "$new_version" "$key" "$pair/package.zip" "$pair/lz_launcher.zip" >/dev/null
  "$pack" delta "$key" "$pair/old" "$pair/new" "$pair/delta.zip" >"$pair/delta.txt"
  echo "  $(cat "$pair/delta.txt")" >&2
  full=$(stat -c %s "$pair/lz_launcher.zip")
  delta=$(stat -c %s "$pair/delta.zip")

  changed=0 cli=0
  for exe in "${programs[@]}"; do
    cmp -s "$pair/old/$exe.exe" "$pair/new/$exe.exe" && continue
    changed=$((changed + 1))
    if ((have_zstd)); then
      zstd -q -19 --long=27 --patch-from="$pair/old/$exe.exe" "$pair/new/$exe.exe" \
        -o "$pair/$exe.exe.zst" 2>>"$pair/zstd.log"
      cli=$((cli + $(stat -c %s "$pair/$exe.exe.zst")))
    fi
  done
  ((have_zstd)) || cli="(zstd not installed)"
  echo "| $old | $new | $changed | $full | $delta | $(percent "$delta" "$full") % | $cli |"
done
# Everything went well: the work folder goes, unless it was named.
[ -n "${LUMO_BENCH_WORK:-}" ] || rm -rf "$work"
