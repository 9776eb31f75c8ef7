#!/usr/bin/env bash
# Fails when any of the project's C++ files differs from what clang-format makes of it
# (.clang-format); prints each place. `clang-format -i FILE` mends a file.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h')

if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "format-check: files above are not formatted; run clang-format -i on them" >&2
    exit 1
fi

echo "format-check: ${#files[@]} files formatted"
