# Sourced by the scripts that run the reference server.
#
# start_reference_server LOG SERVER ARGS...: starts SERVER on a free loopback
# port with ARGS, its output in LOG, and waits for the line that names the
# port. Sets server_pid and server_port; returns 1 (LOG shown) when it does
# not come up.
start_reference_server() {
    local log=$1 server=$2
    shift 2
    "$server" --listen 127.0.0.1:0 "$@" >"$log" 2>&1 &
    server_pid=$!
    server_port=
    for _ in $(seq 100); do
        server_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
        [ -n "$server_port" ] && return 0
        sleep 0.1
    done
    cat "$log" >&2
    echo "the reference server did not start" >&2
    return 1
}

# stop_reference_server PID LOG: SIGTERM until the server has printed its
# summary into LOG (a server busy sending may miss the first), then waits for
# it. Returns 1 when LOG has no summary.
stop_reference_server() {
    local pid=$1 log=$2
    for _ in $(seq 50); do
        kill -TERM "$pid" 2>/dev/null || break
        grep -q '^summary:' "$log" && break
        sleep 0.1
    done
    wait "$pid" || true
    grep -q '^summary:' "$log"
}

# bench_exchange_options: the server's options for the exchange a receive
# benchmark compares, from BENCH_EXCHANGE: "stop-and-wait" (default), one
# datagram a request as the bare loop speaks it, so that both clients do the
# same network work; "pipelined", what our server offers and the filter takes.
bench_exchange_options() {
    case ${BENCH_EXCHANGE:-stop-and-wait} in
    stop-and-wait) echo --stop-and-wait ;;
    pipelined) ;;
    *)
        echo "BENCH_EXCHANGE is stop-and-wait or pipelined, not $BENCH_EXCHANGE" >&2
        return 1
        ;;
    esac
}

# make_bench_clip CLIP FILE: one of the receive benchmarks' clips into FILE:
#   demo         the demo's clip: one or two datagrams a video frame, about
#                five audio frames to each video frame
#   video-heavy  grainy: 3 to 5 datagrams a video frame
#   audio-heavy  5 video frames a second to 138 audio frames
make_bench_clip() {
    case $1 in
    demo) scripts/make_clip.sh "$2" 10 ;;
    video-heavy) scripts/make_clip.sh "$2" 10 8 ;;
    audio-heavy) scripts/make_clip.sh "$2" 10 0 5 ;;
    *)
        echo "no clip $1: demo, video-heavy or audio-heavy" >&2
        return 1
        ;;
    esac
}
