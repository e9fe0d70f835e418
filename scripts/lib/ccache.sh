# Sourced by the build scripts: compile through ccache when it is there, with
# its cache under build/, so a second run on the same machine recompiles only
# what changed. CMake reads the launcher variables when a tree is first
# configured; a tree configured without them keeps building without the cache.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR=${CCACHE_DIR:-$PWD/build/ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
  # The unit tests compile with a precompiled header (cmake/LumoTesting.cmake):
  # ccache caches such files only when told that the header's macros and time
  # stamps may be taken as they are. No source uses __DATE__ or __TIME__.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
  export CMAKE_C_COMPILER_LAUNCHER=ccache
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
