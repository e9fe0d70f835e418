#!/usr/bin/env bash
# Builds the native tools and both Windows builds, and copies the programs to
# dist/win32 (the shipped i686 build, which the Wine tests run) and dist/win64
# (the x86_64 build, run beside it where a test is about both, and in its
# place on machines that run no 32-bit code), each with its LUMOSetup.exe.
#
# The Windows builds point every host at the sandbox service on
# 127.0.0.1:$LUMO_SANDBOX_PORT (default 18080). For a release with real
# settings see docs/releasing.md.
#
# LUMO_NATIVE_PRESET (default native) names the native tree the tools come
# from; the test run passes its own tree (native-asan), so no native tree is
# built twice.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/ccache.sh

port=${LUMO_SANDBOX_PORT:-18080}
jobs=${LUMO_JOBS:-$(nproc)}
native=${LUMO_NATIVE_PRESET:-native}
hosts=()
for h in ZONE_API PROMO DIST MEMBER SERVICE ZONE_HOME COMIC BROWSER_DOWNLOAD; do
  hosts+=("-DLUMO_${h}_HOST=127.0.0.1:${port}")
done
programs=(LUMOLauncher LUMOUPdate)

cmake --preset "$native" >/dev/null
cmake --build --preset "$native" -j "$jobs" --target lumo-pack lumo-image

rm -rf dist/win32 dist/win64
for target in win32 win64; do
  cmake --preset "$target" "${hosts[@]}" >/dev/null
  if [ "$target" = win32 ]; then
    # The shipped build: the two programs only.
    cmake --build --preset "$target" -j "$jobs" --target "${programs[@]}"
  else
    # The 64-bit tree also makes the small programs the Wine tests drive.
    cmake --build --preset "$target" -j "$jobs"
  fi
  mkdir -p "dist/$target"
  for exe in "${programs[@]}"; do
    if [ ! -f "build/$target/bin/$exe.exe" ]; then
      echo "build.sh: build/$target/bin/$exe.exe was not made" >&2
      exit 1
    fi
    cp "build/$target/bin/$exe.exe" "dist/$target/$exe.exe"
  done
done
# The setup programs, beside the programs they carry.
scripts/make-setup.sh dist/win32 dist/win32/LUMOSetup.exe x86-unicode
scripts/make-setup.sh dist/win64 dist/win64/LUMOSetup.exe amd64-unicode
echo "built: $(ls dist/win32/*.exe dist/win64/*.exe | tr '\n' ' ')"
