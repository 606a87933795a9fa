#!/bin/bash
# wineserver-requests.sh [CLIP] [KIND]: the wineserver requests a datagram
# costs, by request type, for the bare loop and for the filter
# (receive_bench against lux5server --fast --loop; CLIP demo (default),
# video-heavy or audio-heavy as scripts/bench-receive.sh makes them; KIND 32
# (default) or 64). Each client runs twice, SHORT and LONG seconds
# (BENCH_TRACE_SHORT 2, BENCH_TRACE_LONG 6), each time under a wineserver of
# this run's own prefix started with its request log (wineserver -f -d1);
# the requests of each type in the longer run less those in the shorter,
# over the datagrams the server sent in the one less the other, leave out
# what starting and ending costs. BENCH_MODULE names another build of the
# filter's DLL to count instead (a Windows path); BENCH_EXCHANGE the exchange,
# as for scripts/bench-receive.sh. The log slows the wineserver, so the
# rates of these runs are no figures; the counts per datagram are.
# A semaphore's wait is a select request on handles (select:handles); its
# release, release_semaphore; a sleep, a select on none (select:none); an
# ioctl is given with its code.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/reference_server.sh
source scripts/receive_run.sh
root=$PWD
clip=${1:-demo}
kind=${2:-32}
short=${BENCH_TRACE_SHORT:-2}
long=${BENCH_TRACE_LONG:-6}
exchange_options=$(bench_exchange_options) || exit 1

say() { printf '%s\n' "$*"; }
fail() {
    say "wineserver-requests: $*" >&2
    exit 1
}

receive_run_start wsrequests "$kind" || fail "the build failed: $work/build.txt"
trap receive_run_cleanup EXIT
# The prefix made and its settings written, then its wineserver ended: each
# run starts one of its own with the log.
cmake/wine-prefix.sh start "$prefix"
cmake/wine-prefix.sh stop "$prefix"

make_bench_clip "$clip" "$work/$clip.avi" || exit 1

# traced MODE SECONDS: "requests TYPE COUNT" lines and "datagrams N" of one run.
traced() {
    local mode=$1 seconds=$2 name=$1-$2
    wineserver -f -d1 -p2 2>"$work/$name.log" &
    local wineserver=$!
    start_reference_server "$work/$name-server.txt" "$server" --media "$work/$clip.avi" \
        --fast --loop $exchange_options || exit 1
    local options=("--$mode" "$server_port" "$seconds")
    [ "$mode" = filter ] && options+=(--module "${BENCH_MODULE:-Z:$root/$build/module/luX5NetSource.ax}")
    wine "$build/bench/wine/receive_bench.exe" "${options[@]}" >"$work/$name.txt" 2>&1 </dev/null ||
        fail "$name failed: $work/$name.txt"
    stop_reference_server "$server_pid" "$work/$name-server.txt" || true
    server_pid=
    wineserver -k || true
    wait "$wineserver" || true
    # A request is "id: name( args )"; its reply "id: name() = ...".
    # A select with handles waits on objects (a semaphore, an event); one
    # without sleeps or only looks for APCs.
    awk '$2 ~ /^[a-z_]+\($/ {
            type = substr($2, 1, length($2) - 1)
            if (type == "select") type = index($0, "handles={") ? "select:handles" : "select:none"
            if (type == "ioctl" && match($0, /code=[0-9a-fx]+/)) type = "ioctl:" substr($0, RSTART + 5, RLENGTH - 5)
            ++n[type]
        }
        END { for (r in n) print "requests", r, n[r] }' "$work/$name.log"
    sed -n 's/.*data datagrams sent \([0-9]*\) .*/datagrams \1/p' "$work/$name-server.txt"
    rm -f "$work/$name.log"
}

say "wineserver requests per datagram, $clip clip, $kind-bit, runs of $short and $long s, exchange: ${BENCH_EXCHANGE:-stop-and-wait}"
for mode in bare filter; do
    traced "$mode" "$short" >"$work/$mode-short.counts"
    traced "$mode" "$long" >"$work/$mode-long.counts"
    awk -v mode="$mode" 'FNR == 1 { ++file }
        $1 == "datagrams" { d[file] = $2; next }
        { n[$2, file] = $3; types[$2] = 1 }
        END {
            datagrams = d[2] - d[1]
            for (t in types) {
                per = (n[t, 2] - n[t, 1]) / datagrams
                total += per
                if (per >= 0.005) printf "%-7s %-28s %6.2f\n", mode, t, per
            }
            printf "%-7s %-28s %6.2f  (%d datagrams between the runs)\n", mode, "all", total, datagrams
        }' "$work/$mode-short.counts" "$work/$mode-long.counts" | sort -k1,1 -k3,3nr
done
