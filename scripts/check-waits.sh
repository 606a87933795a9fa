#!/bin/bash
# check-waits.sh: the Windows code waits on Win32 objects or on helpers of
# ours, never on std::latch, std::barrier, std::counting_semaphore,
# std::binary_semaphore or std::atomic's wait and notify: in this
# toolchain's runtime those are built on an atomic wait that can leave two
# threads waiting for good on a two-core machine. Lists each line that uses
# one and ends non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

named='#include <(latch|barrier|semaphore)>|std::(latch|barrier|counting_semaphore|binary_semaphore)\b|\batomic(_flag)?_(wait|notify)'
members='\.(wait|notify_one|notify_all)\('
found=0
while IFS= read -r -d '' file; do
    code=$(grep -nvE '^\s*//' "$file" || true)
    hits=$(grep -E "$named" <<<"$code" || true)
    # A member wait or notify is a condition variable's only in a file (or
    # beside a header) that has one; it is not built on the atomic wait.
    if ! grep -qs 'std::condition_variable' "$file" "${file%.*}.h"; then
        hits+=$(grep -E "$members" <<<"$code" || true)
    fi
    if [ -n "$hits" ]; then
        sed "s|^|$file:|" <<<"$hits"
        found=1
    fi
done < <(find . \( -path ./build -o -path ./.git \) -prune -o \
    -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0)
if [ "$found" -ne 0 ]; then
    echo "check-waits: the lines above wait in a way that can hang on two cores; use a Win32 event or tests/support/start_line.h" >&2
    exit 1
fi
echo "check-waits: no std::latch, std::barrier, std::counting_semaphore or atomic wait"
