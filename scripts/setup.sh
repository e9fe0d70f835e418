#!/usr/bin/env bash
# Installs on a fresh Debian 12 machine (as root) everything the build, the
# tests and the demo need, and cross-builds libjpeg-turbo, libdeflate and
# libzstd's decoder for both Windows targets from Debian's source packages
# into a cache outside the repository.
# Idempotent: a second run installs nothing and reuses the cache.
set -euo pipefail

DEPS_CACHE=${LUMO_DEPS_CACHE:-/var/cache/lumo-deps}
PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64 mingw-w64-tools
  libz-mingw-w64-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
  zlib1g-dev libgcrypt20-dev libjpeg62-turbo-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-format nasm dpkg-dev
  ccache
  wine wine64 xvfb xdotool x11-utils imagemagick fonts-nanum locales
  python3 python3-pytest zip unzip p7zip-full libarchive-tools openssl file
  clang libclang-rt-14-dev
  libdeflate-dev libzstd-dev
  # The setup program (NSIS) and Authenticode signing of a release; curl
  # fetches the live version file a release compares its version with.
  nsis osslsigncode curl
  # The café cache's nginx, which its end-to-end test starts on a port of its own.
  nginx-light
  # Peers of our own code in the benchmarks only, never linked into the programs.
  libpng-dev libspng-dev libstb-dev libgif-dev libturbojpeg0-dev libvips-dev
  libmagickcore-6.q16-dev libsodium-dev
)
# The shipped build is 32-bit: Wine's 32-bit side runs it in the same 64-bit
# prefix, as WOW64 does on 64-bit Windows.
I386_PACKAGES=(wine32:i386)

log() { printf '[setup] %s\n' "$*"; }

# Another install (an unattended upgrade, a second setup) may hold the package
# manager's lock; wait for it rather than fail at once.
export DEBIAN_FRONTEND=noninteractive
with_lock() {
  local cmd=$1
  shift
  "$cmd" -o DPkg::Lock::Timeout=600 "$@"
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  log "adding the i386 architecture"
  dpkg --add-architecture i386
fi

# The cross-built libraries (see cross_build below) and Debian's deb-src entries,
# which their source packages need and a fresh machine lacks: true when it added them.
CROSS_LIBS=(libjpeg-turbo/%s/lib/libjpeg.a libdeflate/%s/lib/libdeflate.a libzstd/%s/lib/libzstd.a)
cross_libs_missing() {
  local lib triplet
  for lib in "${CROSS_LIBS[@]}"; do
    for triplet in i686-w64-mingw32 x86_64-w64-mingw32; do
      # shellcheck disable=SC2059
      [ -f "$DEPS_CACHE/$(printf "$lib" "$triplet")" ] || return 0
    done
  done
  return 1
}
deb_src_entries() {
  if grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ || grep -qs '^deb-src' /etc/apt/sources.list; then
    return 1
  fi
  log "adding deb-src entries"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      > /etc/apt/sources.list.d/lumo-deb-src.sources
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/lumo-deb-src.list
  fi
}

missing=()
for p in "${PACKAGES[@]}" "${I386_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# No package's service is started by the install: nginx's default site would take port 80,
# where the sandbox also answers. Debian's invoke-rc.d and deb-systemd-invoke ask
# policy-rc.d first, and 101 means "not now"; a policy the machine has already stays.
POLICY_RC=/usr/sbin/policy-rc.d
own_policy=
drop_policy() { if [ -n "$own_policy" ]; then rm -f "$POLICY_RC"; fi; }
if ((${#missing[@]})); then
  log "installing: ${missing[*]}"
  if [ ! -e "$POLICY_RC" ]; then
    own_policy=1
    trap drop_policy EXIT
    printf '#!/bin/sh\nexit 101\n' >"$POLICY_RC"
    chmod 755 "$POLICY_RC"
  fi
  # One update for the packages and, on a fresh machine, the source packages too.
  if cross_libs_missing; then deb_src_entries || true; fi
  with_lock apt-get update -qq || log "apt-get update reported errors; trying the install all the same"
  with_lock apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  drop_policy
  own_policy=
  if [[ " ${missing[*]} " == *" nginx-light "* ]]; then
    # Nor at the next boot, and without its default site on port 80 should it ever start.
    rm -f /etc/nginx/sites-enabled/default
    if [ -d /run/systemd/system ]; then
      systemctl disable --now nginx.service >/dev/null 2>&1 || true
    fi
  fi
fi

# Wine under LANG=ko_KR.UTF-8 needs the glibc locale, or it falls back to code
# page 1252. A libc6 upgrade (wine32:i386 brings one) rebuilds the locale
# archive from /etc/locale.gen, so the locale is listed there, not only made.
if ! grep -qx 'ko_KR.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
  echo 'ko_KR.UTF-8 UTF-8' >>/etc/locale.gen
fi
if ! locale -a 2>/dev/null | grep -qi '^ko_KR\.utf-\?8$'; then
  log "generating the ko_KR.UTF-8 locale"
  locale-gen >/dev/null
fi

# Debian's source packages need deb-src entries, which a fresh machine lacks;
# they are added before the package install's update when that is to come.
add_deb_src() {
  if deb_src_entries; then
    with_lock apt-get update -qq || log "apt-get update reported errors; trying the source download all the same"
  fi
}

# Unpacks Debian's source package $1 (of version $2 when given) under
# $DEPS_CACHE/src once; prints its folder.
source_dir() {
  local src="$DEPS_CACHE/src"
  mkdir -p "$src"
  if ! ls -d "$src/$1"-*/ >/dev/null 2>&1; then
    add_deb_src >&2
    log "fetching Debian's $1${2:+ $2} source package" >&2
    (cd "$src" && with_lock apt-get source -qq "$1${2:+=$2}" >/dev/null 2>&1)
  fi
  ls -d "$src/$1"-*/ | head -n 1
}

# Cross-builds the static library $1 (also the name of Debian's source
# package, of version $4 when given) for each Windows target that has no
# $DEPS_CACHE/$1/<triplet>/lib/$2 yet, with the function $3, called with the
# triplet and the unpacked source folder.
cross_build() {
  local name=$1 lib=$2 build=$3 version=${4:-} missing=() triplet srcdir
  for triplet in i686-w64-mingw32 x86_64-w64-mingw32; do
    [ -f "$DEPS_CACHE/$name/$triplet/lib/$lib" ] || missing+=("$triplet")
  done
  ((${#missing[@]})) || return 0
  srcdir=$(source_dir "$name" "$version")
  for triplet in "${missing[@]}"; do
    log "cross-building $name for $triplet"
    "$build" "$triplet" "$srcdir"
  done
}

# libjpeg-turbo, with CMake.
build_jpeg() {
  local triplet=$1 srcdir=$2 arch=${1%%-*}
  local tc="$DEPS_CACHE/toolchain-$triplet.cmake" bdir="$DEPS_CACHE/build-$triplet"
  cat >"$tc" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $arch)
set(CMAKE_C_COMPILER $triplet-gcc)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
TC
  rm -rf "$bdir"
  cmake -S "$srcdir" -B "$bdir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" -DCMAKE_BUILD_TYPE=Release \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF \
    -DCMAKE_INSTALL_PREFIX="$DEPS_CACHE/libjpeg-turbo/$triplet" -Wno-dev >/dev/null
  cmake --build "$bdir" >/dev/null
  cmake --install "$bdir" >/dev/null
  rm -rf "$bdir"
}

# libdeflate (the PNG decoder's one-shot inflate), with its own Makefile.
build_deflate() {
  local triplet=$1 bdir="$DEPS_CACHE/build-deflate-$1"
  rm -rf "$bdir"
  cp -r "$2" "$bdir"
  make -s -j "$(nproc)" -C "$bdir" CC="$triplet-gcc" AR="$triplet-ar" libdeflatestatic.lib >/dev/null
  install -D -m644 "$bdir/libdeflate.h" "$DEPS_CACHE/libdeflate/$triplet/include/libdeflate.h"
  install -D -m644 "$bdir/libdeflatestatic.lib" "$DEPS_CACHE/libdeflate/$triplet/lib/libdeflate.a"
  rm -rf "$bdir"
}

# libzstd (applying update deltas), with its own Makefile: the decoder only
# (no compressor, dictionary builder, deprecated or legacy formats),
# single-threaded.
build_zstd() {
  local triplet=$1 bdir="$DEPS_CACHE/build-zstd-$1" header
  rm -rf "$bdir"
  cp -r "$2" "$bdir"
  make -s -j "$(nproc)" -C "$bdir/lib" CC="$triplet-gcc" AR="$triplet-ar" TARGET_SYSTEM=Windows \
    ZSTD_LIB_COMPRESSION=0 ZSTD_LIB_DICTBUILDER=0 ZSTD_LIB_DEPRECATED=0 ZSTD_LEGACY_SUPPORT=0 \
    libzstd.a >/dev/null
  for header in zstd.h zstd_errors.h; do
    install -D -m644 "$bdir/lib/$header" "$DEPS_CACHE/libzstd/$triplet/include/$header"
  done
  install -D -m644 "$bdir/lib/libzstd.a" "$DEPS_CACHE/libzstd/$triplet/lib/libzstd.a"
  rm -rf "$bdir"
}

cross_build libjpeg-turbo libjpeg.a build_jpeg
cross_build libdeflate libdeflate.a build_deflate
# 1.5.4 pinned to the release whose source every mirror keeps (a security
# update's source is not on all of them).
cross_build libzstd libzstd.a build_zstd 1.5.4+dfsg2-5
log "ready"
