#!/bin/bash
# Builds the native benchmarks optimised (the bench preset, in a build folder
# of their own) and runs every one of them, printing their figures:
# ring_bench (the ring against memcpy), alloc_count (allocations per datagram),
# scaling (the receiver's core against frame size, the reference server
# against the number of clients), counting_bench (what counting costs the
# receive path), receiver_bench (the receiver against the bare client) and
# trace_cost (a trace point while the trace is off).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/benchnative-bench
log=$build.log
targets=(ring_bench alloc_count scaling counting_bench receiver_bench trace_cost)

mkdir -p build
if ! { cmake --preset bench -B "$build" &&
    cmake --build "$build" --target "${targets[@]}"; } >"$log" 2>&1; then
    cat "$log"
    echo "Building the native benchmarks failed" >&2
    exit 1
fi

echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p'), $(uname -sr)"
started=$SECONDS
for target in "${targets[@]}"; do
    echo
    echo "== $target"
    "$build/bench/native/$target"
done
echo
echo "ran in $((SECONDS - started)) s"
