#!/bin/bash
# check-format.sh: every C and C++ source of the tree (build trees and
# .git left out) must already be formatted as the tree's .clang-format says,
# by Debian's clang-format-14 (scripts/setup.sh installs it). Lists each file
# that is not and ends non-zero; `clang-format-14 -i FILE` fixes one.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -d '' sources < <(find . \( -path ./build -o -path ./.git \) -prune -o \
    -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if ! clang-format-14 --dry-run -Werror "${sources[@]}"; then
    echo "check-format: the files above differ from .clang-format; fix them with clang-format-14 -i" >&2
    exit 1
fi
echo "check-format: ${#sources[@]} files formatted as .clang-format says"
