#!/usr/bin/env bash
# Formats the C++ sources (src, tests, bench) in place to .clang-format with Debian's clang-format 14
# (installed by scripts/install-deps.sh). With --check it changes nothing and fails when a file
# differs from its formatted self, listing where; scripts/test.sh runs that.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')

if [[ "${1:-}" == "--check" ]]; then
    clang-format-14 --dry-run --Werror "${sources[@]}"
else
    clang-format-14 -i "${sources[@]}"
fi
