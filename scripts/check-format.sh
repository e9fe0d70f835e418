#!/usr/bin/env bash
# Fails when a tracked C or C++ source deviates from .clang-format, naming it.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' '*.c' '*.cc' '*.hpp' | xargs -0 clang-format --dry-run --Werror
echo "format ok"
