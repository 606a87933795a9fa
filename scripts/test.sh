#!/bin/bash
# Installs what is missing, checks that the sources are formatted as
# .clang-format says, builds every preset with the warnings of our own code
# as errors (LUX5_WARNINGS_AS_ERRORS) and runs every test: the portable
# core natively under AddressSanitizer and UndefinedBehaviorSanitizer, its
# concurrency tests under ThreadSanitizer, the 32-bit and then the 64-bit
# Windows programs under Wine in private WoW64 prefixes (the 64-bit run also
# puts 32- and 64-bit programs side by side), the end-to-end runs of the
# reference server with the recorder and the filter of each kind, the
# release's zips made twice and compared, and the installer made from them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

echo "== format"
scripts/check-format.sh
scripts/check-waits.sh

build() {
    local preset=$1 log=build/$1.log
    mkdir -p build
    if ! { cmake --preset "$preset" -DLUX5_WARNINGS_AS_ERRORS=ON &&
        cmake --build --preset "$preset"; } >"$log" 2>&1; then
        cat "$log"
        echo "Building preset $preset failed" >&2
        exit 1
    fi
}

for preset in native native-tsan windows windows64; do
    echo "== $preset"
    build "$preset"
    ctest --preset "$preset"
done

# The release build of the server and the native tools: only built, its
# code is what the native presets test.
echo "== release"
build release

# The reference server (native build) with the recorder and the filter
# (each Windows build) under Wine.
echo "== e2e"
ctest --preset e2e

echo "== release artefacts"
bash tests/release/release_artefacts_test.sh build/windows build/windows64
scripts/package.sh
bash tests/installer/installer_test.sh build/dist build/windows build/windows64
