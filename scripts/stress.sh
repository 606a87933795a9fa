#!/bin/bash
# stress.sh [--64] [CYCLES]: the shutdown stress, CYCLES cycles (1000 unless
# told) against a live reference server and against a silent one (it ignores
# registrations), both at once, each in a Wine prefix of its own (the rings'
# names are per prefix), made in /tmp for this run and removed at its end;
# with --64 the 64-bit program and filter. Builds what it needs in
# build/stress-*; prints each run's figures and ends non-zero if either run
# found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/reference_server.sh
preset=windows
if [ "${1-}" = --64 ]; then
    preset=windows64
    shift
fi
cycles=${1:-1000}
case $cycles in
'' | *[!0-9]*)
    echo "usage: $0 [--64] [CYCLES]" >&2
    exit 2
    ;;
esac
started=$(date +%s)
work=build/stress-run-$preset
native=build/stress-native
windows=build/stress-$preset
prefixes=()
server_pids=()

build() {
    local log=$1
    shift
    if ! "$@" >>"$log" 2>&1; then
        cat "$log"
        echo "stress.sh: building failed" >&2
        exit 1
    fi
}

cleanup() {
    local pid prefix
    for pid in "${server_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    for prefix in "${prefixes[@]}"; do
        cmake/wine-prefix.sh remove "$prefix" || true
    done
}
trap cleanup EXIT
set -a
source cmake/wine.env
set +a

mkdir -p "$work"
rm -f "$work"/build.log
build "$work"/build.log cmake --preset native -B "$native"
build "$work"/build.log cmake --build "$native" --target lux5server
build "$work"/build.log cmake --preset $preset -B "$windows"
build "$work"/build.log cmake --build "$windows" --target shutdown_stress
[ -f "$work"/clip.avi ] || scripts/make_clip.sh "$work"/clip.avi 10 8
for run in live silent; do
    prefixes+=("$(mktemp -d "/tmp/stress-prefix-$preset-$run.XXXXXX")")
done
for prefix in "${prefixes[@]}"; do
    cmake/wine-prefix.sh start "$prefix"
done

# Starts a server on a free port; its port goes to the named variable.
start_server() {
    local name=$1 port_var=$2
    shift 2
    start_reference_server "$work/$name-server.log" "$native"/tools/server/lux5server \
        --media "$work"/clip.avi "$@" || exit 1
    server_pids+=("$server_pid")
    printf -v "$port_var" %s "$server_port"
}

live_port="" silent_port=""
start_server live live_port --loop
start_server silent silent_port --ignore-register

# A run ends by itself (its watchdog ends a hung cycle after 30 s); this
# limit only catches a process that cannot even end.
limit=$((cycles * 10 + 300))
run_stress() {
    local name=$1 prefix=$2 port=$3
    WINEPREFIX=$prefix timeout "$limit" wine "$windows"/tests/stress/shutdown_stress.exe \
        "LUX5://127.0.0.1:$port" "$cycles" >"$work/$name.out" 2>&1
}
run_stress live "${prefixes[0]}" "$live_port" &
live_pid=$!
run_stress silent "${prefixes[1]}" "$silent_port" &
silent_pid=$!
live_rc=0 silent_rc=0
wait "$live_pid" || live_rc=$?
wait "$silent_pid" || silent_rc=$?

# The boxes line: "closed in N of M outlast-reply cycles, ...".
outlast_boxes() { sed -n 's/^  boxes *closed in \([0-9]*\) of \([0-9]*\) outlast.*/\1 \2/p' "$1"; }
verdict=PASS
check() {
    local name=$1 rc=$2 want=$3
    local boxes
    boxes=$(outlast_boxes "$work/$name.out")
    local seen=${boxes% *} outlast=${boxes#* }
    if [ "$rc" -ne 0 ]; then
        echo "$name: FAIL (exit code $rc)"
        verdict=FAIL
    elif [ -z "$boxes" ]; then
        echo "$name: FAIL (no summary)"
        verdict=FAIL
    elif [ "$want" = all ] && [ "$seen" -ne "$outlast" ]; then
        echo "$name: FAIL (a box was closed in $seen of $outlast cycles that outlast the reply wait)"
        verdict=FAIL
    elif [ "$want" = none ] && [ "$seen" -ne 0 ]; then
        echo "$name: FAIL ($seen message boxes from a server that answers)"
        verdict=FAIL
    else
        echo "$name: PASS"
    fi
}

echo "== live server (--loop), $work/live.out"
cat "$work"/live.out
echo "== silent server (--ignore-register), $work/silent.out"
cat "$work"/silent.out
echo "== verdict"
check live "$live_rc" none
check silent "$silent_rc" all
echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p'); took $(($(date +%s) - started)) s"
echo "shutdown stress ($cycles cycles): $verdict"
[ "$verdict" = PASS ]
