#!/bin/bash
# Installs what is missing and builds everything the README lists: both
# Windows presets, 32-bit (windows) and 64-bit (windows64), with the modules,
# the recorder and every Windows test program, and the release preset with
# the reference server lux5server, the test relay lux5relay and the other
# native programs, optimised and without sanitizers. Lists what it built.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

mkdir -p build
for preset in windows windows64 release; do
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
echo "Built the native programs without sanitizers, in build/release:"
printf '  %s\n' tools/server/lux5server tests/support/relay/lux5relay
