#!/bin/bash
# Builds the libFuzzer targets (fuzz preset, clang) and runs them all at once
# for SECONDS each (default 600), starting from their corpus in tests/fuzz/.
# Afterwards the new inputs that add coverage are merged into tests/fuzz/<target>/
# with -merge=1, and a table of the figures is printed. Inputs that crashed stay in
# the campaign folder (printed below the table) for tests/fuzz/<target>/regressions/.
#
#   scripts/fuzz.sh [SECONDS]      LUX5_FUZZ_BUILD=dir overrides the build folder
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
    echo "usage: scripts/fuzz.sh [SECONDS]   (seconds per target, default 600)" >&2
    exit 2
fi
build=${LUX5_FUZZ_BUILD:-build/fuzz}
targets=(frame_assembler address ring_header ring_records server_request receiver)
campaign=$build/campaign

mkdir -p "$build"
if ! { cmake --preset fuzz -B "$build" && cmake --build "$build" --target lux5_fuzzers; } \
    >"$build/fuzz-build.log" 2>&1; then
    cat "$build/fuzz-build.log"
    echo "Building the fuzz targets failed" >&2
    exit 1
fi

# The targets name their rings lux5fuzz.<pid>.*; a crashed run leaves them behind.
remove_leftover_rings() {
    rm -f /dev/shm/lux5fuzz.* /dev/shm/sem.[GP]lux5fuzz.*
}

run_target() {
    local target=$1 work=$campaign/$1
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    # New inputs go to the first folder; the checked-in corpus is only read.
    "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        "$work/corpus" "tests/fuzz/$target" >"$work/fuzz.log" 2>&1 || true
}

echo "fuzzing ${targets[*]} for $seconds s each, in parallel, in $campaign"
started=$(date +%s)
for target in "${targets[@]}"; do
    run_target "$target" &
done
wait
remove_leftover_rings

for target in "${targets[@]}"; do
    work=$campaign/$target
    before=$(find "tests/fuzz/$target" -type f | wc -l)
    "$build/fuzz/${target}_fuzzer" -merge=1 "tests/fuzz/$target" "$work/corpus" \
        >"$work/merge.log" 2>&1 || true
    after=$(find "tests/fuzz/$target" -type f | wc -l)
    echo "$((after - before))" >"$work/merged"
done
remove_leftover_rings

final_stat() { sed -n "s/^stat::$2: *//p" "$1" | tail -1; }
printf '\n%-16s %12s %9s %6s %7s %8s %7s %8s\n' \
    target runs exec/s cov ft corpus merged crashes
for target in "${targets[@]}"; do
    work=$campaign/$target
    log=$work/fuzz.log
    last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    crashes=$(find "$work/artifacts" -type f | wc -l)
    printf '%-16s %12s %9s %6s %7s %8s %7s %8s\n' "$target" \
        "$(final_stat "$log" number_of_executed_units)" "$(final_stat "$log" average_exec_per_sec)" \
        "${cov:-?}" "${ft:-?}" "$(find "tests/fuzz/$target" -type f | wc -l)" \
        "+$(cat "$work/merged")" "$crashes"
done
echo "took $(($(date +%s) - started)) s on $(nproc) CPUs"
found=$(find "$campaign"/*/artifacts -type f)
if [ -n "$found" ]; then
    echo "inputs that failed:"
    echo "$found"
    exit 1
fi
