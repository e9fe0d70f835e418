#!/usr/bin/env bash
# Fails when a tracked C or C++ source deviates from .clang-format, naming it,
# or includes a file by a path relative to its own folder ("../x.h"): includes
# are written from the include root, where the build lets each target see only
# the libraries it links.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' '*.c' '*.cc' '*.hpp' | xargs -0 clang-format --dry-run --Werror
if git grep -n -E '^\s*#\s*include\s*"[^"]*\.\./' -- '*.cpp' '*.h' '*.c' '*.cc' '*.hpp'; then
  echo "includes above name a path relative to their file; write them from the include root" >&2
  exit 1
fi
echo "format ok"
