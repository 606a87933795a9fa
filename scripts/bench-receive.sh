#!/bin/bash
# bench-receive.sh: the receive path under Wine, the bare loop against the
# filter side by side (receive_bench), on three clips (demo, video-heavy,
# audio-heavy: make_bench_clip in scripts/reference_server.sh) and for each
# kind, and four phases a run, back to back, each against lux5server --fast --loop
# (a server of its own for each client): one bare loop, one filter, two bare
# loops at once, two filters at once in two processes. Each client measures
# a window of its own with its stream flowing (receive_bench): the datagrams
# it received, its process's CPU (GetProcessTimes) and the prefix's
# wineserver's (/proc, its pid handed to the benchmark).
# Each figure is the median of BENCH_WINE_RUNS runs (3) with the smallest and
# largest beside it; BENCH_KINDS ("32 64") and BENCH_CLIPS pick what runs,
# BENCH_EXCHANGE the exchange (stop-and-wait, one datagram a request as the
# bare loop asks, by default; pipelined: what our server offers the filter).
# Uses the windows, windows64 and bench presets' trees. Figures, not tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/reference_server.sh
source scripts/prefix_wineserver.sh
root=$PWD
runs=${BENCH_WINE_RUNS:-3}
seconds=${BENCH_RECEIVE_SECONDS:-10}
kinds=${BENCH_KINDS:-32 64}
clips=${BENCH_CLIPS:-demo video-heavy audio-heavy}
server=build/bench/tools/server/lux5server
exchange_options=$(bench_exchange_options) || exit 1

say() { printf '%s\n' "$*"; }
fail() {
    say "bench-receive: $*" >&2
    exit 1
}
load() { say "(load average: $(cut -d' ' -f1-3 /proc/loadavg))"; }

work=$(mktemp -d "$root/build/benchreceive-run.XXXXXX")
prefix=$work/prefix

say "Building receive_bench, the filter and the server..."
for kind in $kinds; do
    preset=windows
    [ "$kind" = 64 ] && preset=windows64
    cmake --build --preset "$preset" -j6 --target receive_bench lux5_module >"$work/build-$kind.txt" 2>&1 ||
        fail "the $preset build failed: $work/build-$kind.txt"
done
{ cmake --preset bench && cmake --build --preset bench -j6 --target lux5server; } \
    >"$work/build-server.txt" 2>&1 || fail "the server's build failed: $work/build-server.txt"

set -a
source cmake/wine.env
set +a
export WINEPREFIX=$prefix
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    cmake/wine-prefix.sh remove "$prefix"
    rm -f "$work"/*.avi
}
trap cleanup EXIT
cmake/wine-prefix.sh start "$prefix"
wineserver_pid=$(prefix_wineserver "$prefix") || fail "not exactly one wineserver runs for $prefix"
cpu_options=(--wineserver "$wineserver_pid" --clock-ticks "$(getconf CLK_TCK)")

say "Making the clips..."
for clip in $clips; do make_bench_clip "$clip" "$work/$clip.avi" || exit 1; done

# field FILE KEY: the value of KEY=VALUE in FILE.
field() { tr -d '\r' <"$1" | sed -n "s/.*[ :]$2=\([^ ]*\).*/\1/p" | head -n 1; }

# phase NAME CLIP KIND MODE COUNT: COUNT clients of MODE (bare or filter) at
# once, each with a server of its own; appends the phase's figures, prefixed
# NAME, to $work/current.runs.
phase() {
    local name=$1 clip=$2 kind=$3 mode=$4 count=$5 i
    local bench_dir=build/windows/bench/wine module=build/windows/module/luX5NetSource.ax
    [ "$kind" = 64 ] && bench_dir=build/windows64/bench/wine module=build/windows64/module/luX5NetSource.ax
    local servers=() clients=()
    for i in $(seq "$count"); do
        start_reference_server "$work/$name-server$i.txt" "$server" --media "$work/$clip.avi" \
            --fast --loop $exchange_options || exit 1
        servers+=("$server_pid")
        pids+=("$server_pid")
        local options=("--$mode" "$server_port" "$seconds" "${cpu_options[@]}")
        [ "$mode" = filter ] && options+=(--module "Z:$root/$module")
        wine "$bench_dir/receive_bench.exe" "${options[@]}" >"$work/$name-client$i.txt" 2>&1 </dev/null &
        clients+=($!)
    done
    for pid in "${clients[@]}"; do wait "$pid" || fail "$name: a client failed ($work/$name-client*.txt)"; done
    for i in $(seq "$count"); do
        stop_reference_server "${servers[$((i - 1))]}" "$work/$name-server$i.txt" || true
    done
    # The datagrams all its clients received in their windows; its clients'
    # CPU together; the one wineserver as each client saw it over (nearly)
    # the same window.
    for i in $(seq "$count"); do
        local out=$work/$name-client$i.txt
        echo "$(field "$out" datagrams_received) $(field "$out" seconds)" \
            "$(field "$out" cpu_seconds) $(field "$out" wineserver_cpu_seconds)"
    done | awk -v name="$name" -v n="$count" '{ d += $1; t += $2; c += $3; w += $4 } END {
        t /= n; w /= n
        print name ".dgps", d / t
        print name ".process", c / d * 1e6
        print name ".wineserver", w / d * 1e6
        print name ".sum", (c + w) / d * 1e6
    }' >>"$work/current.runs"
}

say "machine: $(nproc) CPUs, $(wine --version), runs: $runs of $seconds s per phase, exchange: ${BENCH_EXCHANGE:-stop-and-wait}"
load
for kind in $kinds; do
    for clip in $clips; do
        say ""
        say "== $clip clip, $kind-bit"
        : >"$work/$kind-$clip.runs"
        for _ in $(seq "$runs"); do
            : >"$work/current.runs"
            phase bare "$clip" "$kind" bare 1
            phase filter "$clip" "$kind" filter 1
            phase bare2 "$clip" "$kind" bare 2
            phase filter2 "$clip" "$kind" filter 2
            awk '{ v[$1] = $2 } END {
                print "one.dgps", v["filter.dgps"] / v["bare.dgps"]
                print "one.sum", v["filter.sum"] / v["bare.sum"]
                print "two.dgps", v["filter2.dgps"] / v["bare2.dgps"]
                print "two.sum", v["filter2.sum"] / v["bare2.sum"]
            }' "$work/current.runs" >"$work/current.ratios"
            cat "$work/current.runs" "$work/current.ratios" >>"$work/$kind-$clip.runs"
        done
        awk -f bench/wine/median_min_max.awk "$work/$kind-$clip.runs" >"$work/$kind-$clip.stats"
        awk '{ printf "%-20s %.2f (%.2f..%.2f)\n", $1, $2, $3, $4 }' "$work/$kind-$clip.stats"
        load
    done
done
say ""
say "(dgps: datagrams a second in the clients' windows, a phase's clients together; process, wineserver,"
say " sum: CPU per datagram in us; one, two: filter against bare, run by run, with one"
say " client and with two at once; each client's output is in $work)"
