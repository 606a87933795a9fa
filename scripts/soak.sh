#!/bin/bash
# scripts/soak.sh [SECONDS]  (default 3600)
# The soak: the live demo stream, looped, with lost, repeated and stalled
# datagrams, recorded through the filter under Wine for SECONDS; then
# soak_test judges the run: a clean exit, flat memory, handles and threads,
# no corrupted frame, and exactly the losses the fault log explains.
# Builds in build/soak-windows and build/soak-native, runs in build/soak-run
# with a Wine prefix of this run's own, made in /tmp and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/reference_server.sh
root=$PWD
duration=${1:-3600}
if ! [[ "$duration" =~ ^[1-9][0-9]{0,6}$ ]]; then
    echo "usage: scripts/soak.sh [SECONDS]   (a whole number of seconds, default 3600)" >&2
    exit 1
fi
seed=${SOAK_SEED:-5}
work=$root/build/soak-run
began=$(date +%s)

echo "Building the filter, the recorder, the server and soak_test..."
mkdir -p "$work"
if ! { cmake --preset windows -B build/soak-windows &&
    cmake --build build/soak-windows --target lux5_module lux5rec &&
    cmake --preset native -B build/soak-native &&
    cmake --build build/soak-native --target lux5server soak_test; } >"$work/build.txt" 2>&1; then
    cat "$work/build.txt"
    exit 1
fi
rm -f "$work"/*.txt "$work"/*.jsonl "$work"/clip.avi
filter=$root/build/soak-windows/module/luX5NetSource.ax
recorder=$root/build/soak-windows/tools/recorder/lux5rec.exe
server=$root/build/soak-native/tools/server/lux5server
soak_test=$root/build/soak-native/tests/soak/soak_test

set -a
source cmake/wine.env
set +a
WINEPREFIX=$(mktemp -d /tmp/soak-prefix.XXXXXX)
export WINEPREFIX
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    cmake/wine-prefix.sh remove "$WINEPREFIX"
}
trap cleanup EXIT
cmake/wine-prefix.sh start "$WINEPREFIX"
scripts/make_clip.sh "$work/clip.avi" 10 >"$work/clip.txt" 2>&1

start_reference_server "$work/server.txt" "$server" --media "$work/clip.avi" --loop \
    --lose 0.02 --duplicate 0.02 --stall-every 2000 --stall-for 1500 --seed "$seed" \
    --fault-log "$work/faults.txt" || exit 1
port=$server_port

echo "Recording LUX5://127.0.0.1:$port for $duration s (seed $seed), started $(date +%T)..."
status=0
timeout -k 10 $((duration + 300)) wine "$recorder" "LUX5://127.0.0.1:$port" --null \
    --frames "Z:$work/frames.jsonl" --stats "Z:$work/stats.txt" --seconds "$duration" \
    --filter "Z:$filter" --quiet >"$work/recorder.txt" 2>"$work/recorder-err.txt" \
    </dev/null || status=$?
echo "$status" >"$work/recorder-exit.txt"
# The summary with the frames served comes with the server's end.
kill -TERM "$server_pid"
wait "$server_pid" || true
server_pid=

status=0
"$soak_test" --run "$work" || status=$?
echo "  machine    $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p')"
echo "  took       $(($(date +%s) - began)) s in all (build, clip, recording, checks)"
echo "  files      $work"
[ "$status" -eq 0 ] && echo "soak: PASS" || echo "soak: FAIL"
exit "$status"
