#!/bin/bash
# Installs what is missing, builds both presets and runs every test: the
# portable core natively under AddressSanitizer and UndefinedBehaviorSanitizer,
# its concurrency tests under ThreadSanitizer, the Windows programs under
# Wine in a private prefix, and the end-to-end runs of the reference server
# with the recorder and the filter.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build() {
    local preset=$1 log=build/$1.log
    mkdir -p build
    if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >"$log" 2>&1; then
        cat "$log"
        echo "Building preset $preset failed" >&2
        exit 1
    fi
}

for preset in native native-tsan windows; do
    echo "== $preset"
    build "$preset"
    ctest --preset "$preset"
done

# The reference server (native build) with the recorder and the filter
# (windows build) under Wine.
echo "== e2e"
ctest --preset e2e
