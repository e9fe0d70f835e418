#!/usr/bin/env bash
# Builds the native tools and both Windows builds, and copies the programs to
# dist/win32 (the shipped i686 build) and dist/win64 (the build Wine runs).
#
# The Windows builds point every host at the sandbox service on
# 127.0.0.1:$LUMO_SANDBOX_PORT (default 18080). For a release with real
# settings see README.md.
set -euo pipefail
cd "$(dirname "$0")/.."

port=${LUMO_SANDBOX_PORT:-18080}
jobs=${LUMO_JOBS:-$(nproc)}
hosts=()
for h in ZONE_API PROMO DIST MEMBER SERVICE ZONE_HOME COMIC BROWSER_DOWNLOAD; do
  hosts+=("-DLUMO_${h}_HOST=127.0.0.1:${port}")
done

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"

for target in win32 win64; do
  cmake --preset "$target" "${hosts[@]}" >/dev/null
  cmake --build --preset "$target" -j "$jobs"
  mkdir -p "dist/$target"
  for exe in LUMOLauncher LUMOUPdate; do
    if [ -f "build/$target/bin/$exe.exe" ]; then
      cp "build/$target/bin/$exe.exe" "dist/$target/$exe.exe"
    fi
  done
done
echo "built: $(ls dist/win32/*.exe dist/win64/*.exe | tr '\n' ' ')"
