#!/bin/bash
# receive-threads.sh [CLIP] [KIND]: where the CPU a datagram costs goes, by
# thread: the bare loop and the filter (receive_bench against lux5server
# --fast --loop, CLIP demo (default), video-heavy or audio-heavy as
# scripts/bench-receive.sh makes them, KIND 32 (default) or 64), taking
# turns BENCH_WINE_RUNS times (3). Each run reads utime + stime of every
# thread of the client's process and of the prefix's wineserver from /proc
# twice inside the client's measured window (BENCH_RECEIVE_SECONDS, 10, of
# which the middle SECONDS - 4 are read) and divides by the datagrams the
# window's rate gives for that span. The busiest thread of a client is its
# receive loop: the bare loop, or the filter's receiver; the filter's other
# threads are its pins' (and the graph's, which stay idle). BENCH_EXCHANGE
# picks the exchange, as for scripts/bench-receive.sh. Figures, not tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/reference_server.sh
source scripts/prefix_wineserver.sh
source scripts/receive_run.sh
root=$PWD
clip=${1:-demo}
kind=${2:-32}
runs=${BENCH_WINE_RUNS:-3}
seconds=${BENCH_RECEIVE_SECONDS:-10}
exchange_options=$(bench_exchange_options) || exit 1
warm_up=2 # the client's registration or first samples, and its second of warm-up

say() { printf '%s\n' "$*"; }
fail() {
    say "receive-threads: $*" >&2
    exit 1
}
[ "$seconds" -ge 6 ] || fail "BENCH_RECEIVE_SECONDS must be 6 or more"

receive_run_start receivethreads "$kind" || fail "the build failed: $work/build.txt"
trap receive_run_cleanup EXIT
cmake/wine-prefix.sh start "$prefix"
wineserver_pid=$(prefix_wineserver "$prefix") || fail "not exactly one wineserver runs for $prefix"

make_bench_clip "$clip" "$work/$clip.avi" || exit 1

# cpu_ticks PID: "TID TICKS" for each thread of PID, busiest first.
cpu_ticks() {
    local task
    for task in /proc/"$1"/task/*; do
        echo "${task##*/} $(awk '{ print $14 + $15 }' "$task/stat" 2>/dev/null || echo 0)"
    done
}

# measured MODE RUN: "MODE.ROLE US" lines, CPU per datagram by role.
measured() {
    local mode=$1 name=$1-$2 client_pid pid candidate
    start_reference_server "$work/$name-server.txt" "$server" --media "$work/$clip.avi" \
        --fast --loop $exchange_options || exit 1
    local options=("--$mode" "$server_port" "$seconds")
    [ "$mode" = filter ] && options+=(--module "Z:$root/$build/module/luX5NetSource.ax")
    wine "$build/bench/wine/receive_bench.exe" "${options[@]}" >"$work/$name.txt" 2>&1 </dev/null &
    client_pid=$!
    sleep $((warm_up + 2))
    # The program's own process: a 64-bit one is started through start.exe,
    # whose command line names it too.
    pid=
    for candidate in $(pgrep -f "receive_bench.exe --$mode $server_port"); do
        [ "$(cat "/proc/$candidate/comm" 2>/dev/null)" = receive_bench.e ] && pid=$candidate
    done
    [ -n "$pid" ] || fail "$name: the client's process is gone"
    cpu_ticks "$pid" >"$work/$name.before"
    cpu_ticks "$wineserver_pid" | awk '{ t += $2 } END { print "wineserver", t }' >>"$work/$name.before"
    sleep $((seconds - 4))
    cpu_ticks "$pid" >"$work/$name.after"
    cpu_ticks "$wineserver_pid" | awk '{ t += $2 } END { print "wineserver", t }' >>"$work/$name.after"
    wait "$client_pid" || fail "$name failed: $work/$name.txt"
    stop_reference_server "$server_pid" "$work/$name-server.txt" || true
    server_pid=
    local rate
    rate=$(tr -d '\r' <"$work/$name.txt" | awk '{
        for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
        if (v["seconds"] > 0) print v["datagrams_received"] / v["seconds"] }')
    [ -n "$rate" ] || fail "$name: no window in $work/$name.txt"
    awk -v mode="$mode" -v datagrams="$(awk -v r="$rate" -v s=$((seconds - 4)) 'BEGIN { print r * s }')" \
        -v hz="$(getconf CLK_TCK)" '
        FNR == NR { before[$1] = $2; next }
        { used[$1] = $2 - before[$1] }
        END {
            busiest = ""
            for (t in used) if (t != "wineserver" && (busiest == "" || used[t] > used[busiest])) busiest = t
            for (t in used) if (t != "wineserver" && t != busiest) others += used[t]
            us = 1e6 / hz / datagrams
            print mode ".loop", used[busiest] * us
            print mode ".others", others * us
            print mode ".wineserver", used["wineserver"] * us
            print mode ".sum", (used[busiest] + others + used["wineserver"]) * us
        }' "$work/$name.before" "$work/$name.after"
}

say "CPU per datagram by thread, $clip clip, $kind-bit, $runs runs of $seconds s (the middle $((seconds - 4)) s read), exchange: ${BENCH_EXCHANGE:-stop-and-wait}"
: >"$work/threads.runs"
for run in $(seq "$runs"); do
    { measured bare "$run" && measured filter "$run"; } >"$work/run-$run.txt"
    cat "$work/run-$run.txt" >>"$work/threads.runs"
    awk '{ v[$1] = $2 } END { print "ratio.sum", v["filter.sum"] / v["bare.sum"] }' \
        "$work/run-$run.txt" >>"$work/threads.runs"
done
awk -f bench/wine/median_min_max.awk "$work/threads.runs" | awk '{
    f = $1 == "ratio.sum" ? "%-18s %7.2f (%.2f..%.2f)\n" : "%-18s %7.1f (%.1f..%.1f)\n"
    printf f, $1, $2, $3, $4 }'
say "(us of CPU per datagram, median (min..max); loop: the busiest thread, the bare loop or"
say " the filter's receiver; others: the process's other threads, the filter's pins among"
say " them; ratio.sum: filter against bare, run by run; output in $work)"
