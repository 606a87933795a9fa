#!/bin/bash
# Installs what is missing and builds the Windows preset: everything that
# ships and every Windows test program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

mkdir -p build
if ! { cmake --preset windows && cmake --build --preset windows; } >build/windows.log 2>&1; then
    cat build/windows.log
    exit 1
fi

echo "Built for 32-bit Windows, in build/windows:"
for dir in diag queue net stream filter proppage module framework tests tools; do
    [ -d "build/windows/$dir" ] || continue
    find "build/windows/$dir" \( -name '*.a' -o -name '*.exe' -o -name '*.ax' \) -printf '  %P\n' |
        sed "s|^  |  $dir/|" | sort
done
