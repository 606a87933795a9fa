#!/bin/bash
# network-figures.sh: what the demo clip is worth, recorded live through the
# filter over slow and lossy links. For each link: the share of the clip
# that arrives within its length + 1.5 s, the longest freeze of the picture,
# the requests the receiver sent again, what the link lost, and beside them
# the limit of the exchange itself (one datagram per round trip).
#
#   network-figures.sh [--quick] [--table relay|jitter|netns|pipeline]...
#                      [--stop-and-wait] [--jobs N] [--seed N]
#                      [--label NAME [--note TEXT]]
#
# Tables: relay (the seeded relay lux5relay on 127.0.0.1; round trips 0.2, 2,
# 20, 100 and 200 ms x loss each way 0, 0.1, 1 and 5 %), jitter (the same with
# 10 ms of jitter each way), netns (a few of those cells with the kernel as
# the link: scripts/netns-link.sh; needs root, skipped without), pipeline
# (round trips 0.2, 20, 100, 200 and 300 ms x loss 0, 1 and 5 % x jitter
# 10 ms, through the relay: the share within the clip's length plus the
# latency the filter reported, and that latency beside 3 round trips +
# 100 ms). All four by default; --quick: six relay cells, two netns ones and
# four pipeline ones. --stop-and-wait: the server offers only the
# one-datagram exchange (our server offers the pipelined one by default). --jobs: recordings at
# a time, each with a server, a relay and a Wine prefix of its own (half the
# cores, at most 8, by default). --seed: the relay's (22). Prints the tables
# and leaves them, with each recording's files, in build/netfig/run.XXXXXX;
# --label also puts them into docs/network.md as the section NAME, in place
# of an earlier one of that name, under a line of --note.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/reference_server.sh
source scripts/network_programs.sh
root=$PWD
started=$(date +%s)

usage() {
    echo "usage: $0 [--quick] [--table relay|jitter|netns|pipeline]... [--stop-and-wait]" >&2
    echo "         [--jobs N] [--seed N] [--label NAME [--note TEXT]]" >&2
    exit 2
}
cores=$(nproc)
jobs=$((cores / 2 > 8 ? 8 : cores / 2))
[ "$jobs" -ge 1 ] || jobs=1
seed=22 quick= label= note= tables=() server_options=()
while [ $# -gt 0 ]; do
    case $1 in
    --quick)
        quick=yes
        shift
        continue
        ;;
    --stop-and-wait)
        server_options=(--stop-and-wait)
        shift
        continue
        ;;
    esac
    [ $# -ge 2 ] || usage
    case $1 in
    --table)
        [[ "$2" =~ ^(relay|jitter|netns|pipeline)$ ]] || usage
        tables+=("$2")
        ;;
    --jobs) jobs=$2 ;;
    --seed) seed=$2 ;;
    --label) label=$2 ;;
    --note) note=$2 ;;
    *) usage ;;
    esac
    shift 2
done
[[ "$jobs" =~ ^[1-9][0-9]*$ && "$seed" =~ ^[0-9]+$ ]] || usage
[[ -z "$label" || "$label" =~ ^[A-Za-z0-9][A-Za-z0-9._-]*$ ]] || usage
[ ${#tables[@]} -gt 0 ] || tables=(relay jitter netns pipeline)
wants() { [[ " ${tables[*]} " == *" $1 "* ]]; }
if wants netns && [ "$(id -u)" -ne 0 ]; then
    echo "network-figures: the netns table needs root (network namespaces); left out" >&2
    mapfile -t tables < <(printf '%s\n' "${tables[@]}" | grep -vx netns)
    [ ${#tables[@]} -gt 0 ] || exit 1
fi

# The cells, "table rtt_ms loss_percent jitter_ms" each.
cells=()
rtts=(0.2 2 20 100 200) losses=(0 0.1 1 5)
netns_cells=("0.2 0" "0.2 1" "0.2 5" "20 0" "20 1" "200 1")
[ -n "$quick" ] && rtts=(0.2 20 200) losses=(0 1) netns_cells=("0.2 1" "20 0")
for table in relay jitter; do
    wants $table || continue
    [ $table = jitter ] && [ -n "$quick" ] && continue
    jitter=0
    [ $table = jitter ] && jitter=10
    for rtt in "${rtts[@]}"; do
        for loss in "${losses[@]}"; do cells+=("$table $rtt $loss $jitter"); done
    done
done
if wants netns; then
    for cell in "${netns_cells[@]}"; do cells+=("netns $cell 0"); done
fi
if wants pipeline; then
    pipeline_rtts=(0.2 20 100 200 300) pipeline_losses=(0 1 5)
    [ -n "$quick" ] && pipeline_rtts=(20 300) pipeline_losses=(0 5)
    for rtt in "${pipeline_rtts[@]}"; do
        for loss in "${pipeline_losses[@]}"; do cells+=("pipeline $rtt $loss 10"); done
    done
fi
[ ${#cells[@]} -gt 0 ] || usage

mkdir -p build/netfig
run=$(mktemp -d "$root/build/netfig/run.XXXXXX")
echo "Building the server, the relay, the filter and the recorder..."
build_network_programs "$run/build.txt"
ffprobe -v error -show_data_hash CRC32 -show_entries packet=codec_type,size,data_hash \
    -of csv=p=0 "$clip" >"$run/clip-packets.csv"
clip_seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip" |
    awk '{ printf "%g", $1 }')
deadline=$(awk -v s="$clip_seconds" 'BEGIN { printf "%g", s + 1.5 }')
record_seconds=$(awk -v s="$deadline" 'BEGIN { printf "%g", s + 0.5 }')
# The pipeline table's deadline is the clip's length and the latency the
# filter reports, up to about a second at 300 ms.
pipeline_record_seconds=$(awk -v s="$clip_seconds" 'BEGIN { printf "%g", s + 3 }')
# A datagram carries up to 4068 bytes of one frame.
datagram_rate=$(awk -F, -v s="$clip_seconds" '{ n += int(($2 + 4067) / 4068) } END { printf "%.1f", n / s }' \
    "$run/clip-packets.csv")

set -a
source cmake/wine.env
set +a

# record_through_relay DIR RTT LOSS JITTER: one recording, the relay between
# the recorder and a server of its own, in the Wine prefix $WINEPREFIX.
record_through_relay() {
    local dir=$1 rtt=$2 loss=$3 jitter=$4 seconds=$5 relay_port= conditions status=0
    # For stop_cell, which runs when the cell's process ends.
    server_pid= relay_pid= recorder_pid=
    stop_cell() {
        set +e
        [ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null
        # SIGTERM: the relay prints what it did before it ends.
        [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null && wait "$relay_pid"
        [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid"
        cmake/wine-prefix.sh stop "$WINEPREFIX"
    }
    trap stop_cell EXIT
    trap 'exit 1' INT TERM
    start_reference_server "$dir/server.txt" "$server" --media "$clip" --loop \
        ${server_options[@]+"${server_options[@]}"} || return 1
    conditions=$(awk -v r="$rtt" -v j="$jitter" -v l="$loss" \
        'BEGIN { printf "delay=%g,jitter=%g,loss=%g", r / 2, j, l / 100 }')
    "$relay" --server "127.0.0.1:$server_port" --seed "$seed" --both "$conditions" \
        >"$dir/relay.txt" 2>&1 &
    relay_pid=$!
    for _ in $(seq 100); do
        relay_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$dir/relay.txt")
        [ -n "$relay_port" ] && break
        sleep 0.1
    done
    [ -n "$relay_port" ] || return 1
    timeout 120 cmake/wine-prefix.sh start "$WINEPREFIX"
    timeout $((${seconds%.*} + 60)) wine "$recorder" "LUX5://127.0.0.1:$relay_port" \
        --null --seconds "$seconds" --quiet --frames "Z:$dir/frames.txt" \
        --filter "Z:$filter" >"$dir/recorder.txt" 2>&1 </dev/null &
    recorder_pid=$!
    wait "$recorder_pid" || status=$?
    recorder_pid=
    kill "$relay_pid" && wait "$relay_pid" || true
    relay_pid=
    lost_of() { sed -n "s/^$1: received .*, lost \([0-9]*\),.*/\1/p" "$dir/relay.txt"; }
    {
        echo "link: relay, seed $seed, $conditions each way"
        echo "to server: lost $(lost_of "to server")"
        echo "to client: lost $(lost_of "to client")"
        echo "recorder exit: $status"
    } >"$dir/link.txt"
}

# record_through_namespaces DIR RTT LOSS JITTER: one recording, the kernel
# between them.
record_through_namespaces() {
    local dir=$1 rtt=$2 loss=$3 jitter=$4
    child=
    trap '[ -n "$child" ] && kill "$child"; exit 1' INT TERM
    scripts/netns-link.sh --rtt "$rtt" --loss "$loss" --jitter "$jitter" \
        --seconds "$record_seconds" --work "$dir" --prefix "$WINEPREFIX" --no-build \
        >"$dir/netns.txt" 2>&1 &
    child=$!
    wait "$child"
}

# cell_figures DIR RTT TABLE: one recording's figures, "share freeze in_order
# resent lost_to_server lost_to_client rtt limit exit latency_ms
# filter_rtt_ms given_up"; the round trip ping measured where there is one.
# The pipeline table's deadline adds the latency the filter reported to the
# clip's length.
cell_figures() {
    local dir=$1 rtt=$2 table=$3 measured metrics resent up down status limit latency
    local by=$deadline filter_rtt given_up
    measured=$(sed -n 's/^round trip: \([0-9.]*\) ms.*/\1/p' "$dir/link.txt")
    [ -n "$measured" ] && rtt=$measured
    latency=$(sed -n 's/^pipeline: .*; latency \([0-9.]*\) ms.*/\1/p' "$dir/recorder.txt")
    filter_rtt=$(sed -n 's/^timer: *round trip \([0-9.]*\) ms.*/\1/p' "$dir/recorder.txt")
    given_up=$(sed -n 's/^network: .*; \([0-9]*\) lost,.*/\1/p' "$dir/recorder.txt")
    [ "$table" = pipeline ] &&
        by=$(awk -v s="$clip_seconds" -v l="${latency:-0}" 'BEGIN { printf "%g", s + l / 1000 }')
    metrics=$(awk -v deadline="$by" -f scripts/network_metrics.awk \
        "$run/clip-packets.csv" "$dir/frames.txt")
    resent=$(sed -n 's/^resent: *\([0-9]*\).*/\1/p' "$dir/recorder.txt")
    up=$(sed -n 's/^to server: [a-z]* \([0-9]*\).*/\1/p' "$dir/link.txt")
    down=$(sed -n 's/^to client: [a-z]* \([0-9]*\).*/\1/p' "$dir/link.txt")
    status=$(sed -n 's/^recorder exit: //p' "$dir/link.txt")
    limit=$(awk -v rtt="$rtt" -v rate="$datagram_rate" \
        'BEGIN { limit = 1000 / rtt / rate; printf "%.2f", (limit > 1 ? 1 : limit) }')
    echo "$metrics ${resent:--} ${up:--} ${down:--} $rtt $limit ${status:--} ${latency:--}" \
        "${filter_rtt:--} ${given_up:--}"
}

cell_dir() { echo "$run/$1-rtt$2-loss$3-jitter$4"; }

# run_cell SLOT TABLE RTT LOSS JITTER: records one cell with the Wine prefix
# of SLOT, in a process of its own, and writes its line to result.txt:
# "table rtt loss jitter" and its figures, or "failed".
run_cell() {
    local slot=$1 table=$2 rtt=$3 loss=$4 jitter=$5 dir
    dir=$(cell_dir "$table" "$rtt" "$loss" "$jitter")
    mkdir -p "$dir"
    export WINEPREFIX=$run/prefix-$slot
    if [ "$table" = netns ]; then
        record_through_namespaces "$dir" "$rtt" "$loss" "$jitter" || true
    else
        local seconds=$record_seconds
        [ "$table" = pipeline ] && seconds=$pipeline_record_seconds
        record_through_relay "$dir" "$rtt" "$loss" "$jitter" "$seconds" >"$dir/run.txt" 2>&1 || true
    fi
    if [ -s "$dir/link.txt" ] && [ -f "$dir/frames.txt" ]; then
        echo "$table $rtt $loss $jitter $(cell_figures "$dir" "$rtt" "$table")" >"$dir/result.txt"
    else
        echo "$table $rtt $loss $jitter failed" >"$dir/result.txt"
    fi
}

# The cells under way, by process id: only those not yet waited for, so
# that no id here can belong to another process.
declare -A slot_of
stop_all() {
    local pid
    for pid in "${!slot_of[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait
    rm -rf "$run"/prefix-*
}
trap stop_all EXIT
trap 'exit 1' INT TERM

for slot in $(seq "$jobs"); do copy_wine_prefix "$run/prefix-$slot"; done
rounds=$(((${#cells[@]} + jobs - 1) / jobs))
echo "Recording ${#cells[@]} cells, $jobs at a time: about $((rounds * 17)) s..."
free=($(seq "$jobs"))
for cell in "${cells[@]}"; do
    while [ ${#free[@]} -eq 0 ]; do
        finished=
        wait -n -p finished || true
        [ -n "$finished" ] || continue
        free+=("${slot_of[$finished]}")
        unset "slot_of[$finished]"
    done
    slot=${free[0]}
    free=("${free[@]:1}")
    run_cell "$slot" $cell &
    slot_of[$!]=$slot
done
wait
slot_of=()
for cell in "${cells[@]}"; do cat "$(cell_dir $cell)/result.txt"; done >"$run/results.txt"
minutes=$(awk -v s=$(($(date +%s) - started)) 'BEGIN { printf "%.1f", s / 60 }')
load=$(cut -d' ' -f1-3 /proc/loadavg)

# table_markdown TABLE: its rows, in the order of the cells.
table_markdown() {
    local table=$1 rtt_heading="round trip (ms)"
    if [ "$table" = pipeline ]; then
        echo "| round trip (ms): link, filter's | loss each way | latency reported (ms) | 3 round trips + 100 ms: link, filter's | share by $clip_seconds s + latency | longest freeze (s) | seqs asked again | datagrams given up | lost to server / to client | in order, each once | recorder exit |"
        echo "|---|---|---|---|---|---|---|---|---|---|---|"
        awk '$1 == "pipeline" {
            if ($5 == "failed")
                printf "| %s | %s %% | failed | | | | | | | | |\n", $2, $3
            else
                printf "| %s, %s | %s %% | %s | %g, %g | %s | %s | %s | %s | %s / %s | %s | %s |\n", $2, $15, $3, $14, 3 * $2 + 100, 3 * $15 + 100, $5, $6, $8, $16, $9, $10, $7, $13
        }' "$run/results.txt"
        return
    fi
    [ "$table" = netns ] && rtt_heading="round trip (ms): added, measured"
    echo "| $rtt_heading | loss each way | share by $deadline s | longest freeze (s) | re-sends | lost to server / to client | exchange's limit | in order, each once | recorder exit |"
    echo "|---|---|---|---|---|---|---|---|---|"
    awk -v table="$table" '$1 == table {
        rtt = table == "netns" ? $2 ", " $11 : $2
        if ($5 == "failed")
            printf "| %s | %s %% | failed | | | | | | |\n", $2, $3
        else
            printf "| %s | %s %% | %s | %s | %s | %s / %s | %s | %s | %s |\n", rtt, $3, $5, $6, $8, $9, $10, $12, $7, $13
    }' "$run/results.txt"
}

table_title() {
    case $1 in
    relay) echo "Through the relay (lux5relay on 127.0.0.1, seed $seed), no jitter" ;;
    jitter) echo "Through the relay (seed $seed), jitter 10 ms each way" ;;
    netns) echo "Through the kernel: two network namespaces, nftables loss (the kernel's random numbers, no seed), vde wirefilter delay" ;;
    pipeline) echo "The pipelined exchange through the relay (seed $seed), jitter 10 ms each way" ;;
    esac
}

commit=$(git rev-parse --short HEAD)
git diff --quiet HEAD -- . ':!docs/network.md' || commit="$commit with changes"
{
    echo "Recorded $(date -u +%Y-%m-%d) from commit $commit: ${#cells[@]} recordings," \
        "$jobs at a time on $cores cores (load average $load at the end), in $minutes min${quick:+ (--quick)}." \
        "The clip: $(wc -l <"$run/clip-packets.csv") frames in $clip_seconds s," \
        "$datagram_rate datagrams a second."
    for table in relay jitter netns pipeline; do
        grep -q "^$table " "$run/results.txt" || continue
        echo
        echo "### $(table_title $table)"
        echo
        seeded=" --seed $seed"
        [ $table = netns ] && seeded=
        echo "    scripts/network-figures.sh --table $table$seeded${quick:+ --quick}${server_options[@]+ ${server_options[*]}}"
        echo
        table_markdown $table
    done
} >"$run/figures.md"
cat "$run/figures.md"
echo
echo "Each recording's files: $run"

if [ -n "$label" ]; then
    scripts/network_doc.sh docs/network.md "$label" "$note" "$run/figures.md"
    echo "docs/network.md: section \"$label\" written"
fi
