#!/bin/bash
# Installs what is missing and builds both Windows presets, 32-bit (windows)
# and 64-bit (windows64): everything that ships and every Windows test program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

mkdir -p build
for preset in windows windows64; do
    if ! { cmake --preset $preset && cmake --build --preset $preset; } >build/$preset.log 2>&1; then
        cat build/$preset.log
        exit 1
    fi
done

for preset in windows windows64; do
    [ $preset = windows ] && kind=32 || kind=64
    echo "Built for $kind-bit Windows, in build/$preset:"
    for dir in diag queue net stream filter proppage module framework tests tools; do
        [ -d "build/$preset/$dir" ] || continue
        find "build/$preset/$dir" \( -name '*.a' -o -name '*.exe' -o -name '*.ax' \) -printf '  %P\n' |
            sed "s|^  |  $dir/|" | sort
    done
done
