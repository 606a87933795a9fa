#!/bin/bash
# netns-link.sh: the demo clip recorded live over a link of the kernel's.
# Makes two network namespaces of its own, the reference server in one
# (10.77.0.1) and the recorder under Wine in the other (10.77.0.2), each
# with a tap interface of a vde_switch of its own; a wirefilter joins the two
# switches and delays each way, and nftables in each namespace drops a share
# of the UDP datagrams it sends. (This machine's kernel has no netem, which
# would do both in one.) Only the addresses of its own namespaces; everything
# it made is removed when it ends, however it ends.
#
#   netns-link.sh [--rtt MS] [--jitter MS] [--loss PERCENT] [--seconds S]
#                 [--work DIR] [--prefix DIR] [--no-build]
#
# --rtt: the round trip the wirefilter adds, half of it each way (0);
# --jitter: each frame's delay drawn evenly from delay +- jitter, frames may
# pass one another (0); --loss: the share of datagrams dropped each way (0);
# --seconds: how long the recorder records (12). In --work
# (build/netfig/netns by default): link.txt (the conditions, the round trip
# ping measured, what nftables dropped each way), server.txt, recorder.txt
# (the recorder's summary) and frames.txt (one line per sample, with its
# arrival). --prefix: the Wine prefix to run the recorder in, a copy of the
# template by default. --no-build: the programs are built already.
# Needs root (namespaces); installs vde2, nftables, iproute2 and ping when
# they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/network_programs.sh

usage() {
    echo "usage: $0 [--rtt MS] [--jitter MS] [--loss PERCENT] [--seconds S]" >&2
    echo "         [--work DIR] [--prefix DIR] [--no-build]" >&2
    exit 2
}
rtt=0 jitter=0 loss=0 seconds=12 work=$netfig_dir/netns prefix= build=yes
while [ $# -gt 0 ]; do
    [ "$1" = --no-build ] && build= && shift && continue
    [ $# -ge 2 ] || usage
    case $1 in
    --rtt) rtt=$2 ;;
    --jitter) jitter=$2 ;;
    --loss) loss=$2 ;;
    --seconds) seconds=$2 ;;
    --work) work=$2 ;;
    --prefix) prefix=$2 ;;
    *) usage ;;
    esac
    shift 2
done
number='^[0-9]+([.][0-9]+)?$'
for value in "$rtt" "$jitter" "$loss" "$seconds"; do
    [[ "$value" =~ $number ]] || usage
done

if [ "$(id -u)" -ne 0 ]; then
    echo "netns-link.sh needs root: network namespaces, taps and nftables" >&2
    exit 1
fi

missing=()
for package in vde2 nftables iproute2 iputils-ping; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -f "$work"/{link,server,recorder,frames,build}.txt
if [ -n "$build" ]; then
    build_network_programs "$work/build.txt"
else
    network_programs
fi
if [ -z "$prefix" ]; then
    prefix=$netfig_dir/prefix-netns
    copy_wine_prefix "$prefix"
fi

set -a
source cmake/wine.env
set +a
export WINEPREFIX=$prefix

# Names of this run's own: runs at the same time keep apart.
tag=lux5-$$
ns_server=$tag-server
ns_recorder=$tag-recorder
sockets=$(mktemp -d /tmp/lux5-vde.XXXXXX)
server_address=10.77.0.1
recorder_address=10.77.0.2
port=9001
recorder_pid=
cleanup() {
    set +e
    [ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null
    # The prefix's wineserver and every Wine process of the prefix.
    cmake/wine-prefix.sh stop "$prefix"
    wineserver -w 2>/dev/null
    local ns pid
    for ns in "$ns_server" "$ns_recorder"; do
        ip netns pids "$ns" 2>/dev/null | while read -r pid; do kill "$pid"; done
    done
    for pid in "$sockets"/*.pid; do
        [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null
    done
    sleep 0.2
    for ns in "$ns_server" "$ns_recorder"; do
        ip netns del "$ns" 2>/dev/null
    done
    rm -rf "$sockets"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

in_server() { ip netns exec "$ns_server" "$@"; }
in_recorder() { ip netns exec "$ns_recorder" "$@"; }

# setup_side NS SIDE ADDRESS TO: the namespace with its switch and tap, and
# nftables dropping the share of UDP it sends to TO.
setup_side() {
    local ns=$1 side=$2 address=$3 to=$4
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    # Started inside the namespace, the switch makes its tap there.
    ip netns exec "$ns" vde_switch --sock "$sockets/$side" --tap "lux5$side" \
        --daemon --pidfile "$sockets/switch-$side.pid"
    for _ in $(seq 50); do
        ip -n "$ns" link show "lux5$side" >/dev/null 2>&1 && break
        sleep 0.1
    done
    ip -n "$ns" addr add "$address/24" dev "lux5$side"
    ip -n "$ns" link set "lux5$side" up
    # Out of 10000, so that 0.1 % is a whole number. Before IP splits a
    # datagram into frames: one decision per datagram.
    local drop
    drop=$(awk -v p="$loss" 'BEGIN { printf "%d", p * 100 + 0.5 }')
    ip netns exec "$ns" nft -f - <<EOF
table inet lux5link {
    chain out {
        type filter hook output priority 0; policy accept;
        ip daddr $to meta l4proto udp numgen random mod 10000 < $drop counter name dropped drop
        ip daddr $to meta l4proto udp counter name passed
    }
    counter dropped {}
    counter passed {}
}
EOF
}

# "DELAY+JITTERU", milliseconds, as wirefilter's -d takes it.
delay=$(awk -v r="$rtt" -v j="$jitter" 'BEGIN { d = r / 2; printf(j > 0 ? "%g+%gU" : "%g", d, j) }')
setup_side "$ns_server" server "$server_address" "$recorder_address"
setup_side "$ns_recorder" recorder "$recorder_address" "$server_address"
reorder=()
[ "$jitter" != 0 ] && reorder=(-N)
wirefilter -v "$sockets/server:$sockets/recorder" -d "$delay" "${reorder[@]}" \
    --daemon --pidfile "$sockets/wirefilter.pid" </dev/null

# The link's own round trip, ping's average of ten (not UDP: nothing
# dropped), after one that waits for the neighbours to be found.
measured=
for _ in 1 2 3; do
    in_recorder ping -q -n -c 1 -W 2 "$server_address" >/dev/null 2>&1 || true
    measured=$(in_recorder ping -q -n -c 10 -i 0.05 -W 2 "$server_address" 2>/dev/null |
        sed -n 's|^rtt [^=]*= [0-9.]*/\([0-9.]*\)/.*|\1|p') && [ -n "$measured" ] && break
    sleep 0.5
done
[ -n "$measured" ] || {
    echo "the namespaces do not reach each other" >&2
    exit 1
}

in_server "$server" --listen "$server_address:$port" --media "$clip" --loop >"$work/server.txt" 2>&1 &
for _ in $(seq 100); do
    grep -q '^listening on' "$work/server.txt" && break
    sleep 0.1
done
grep -q '^listening on' "$work/server.txt" || {
    cat "$work/server.txt" >&2
    exit 1
}

# Wine makes its sockets in the wineserver, so the prefix's wineserver must
# start inside the recorder's namespace: one left running outside would put
# every socket of the recorder on the machine's own network.
cmake/wine-prefix.sh stop "$prefix"
wineserver -w 2>/dev/null || true
in_recorder timeout 120 cmake/wine-prefix.sh start "$prefix"

status=0
in_recorder timeout $((${seconds%.*} + 60)) wine "$recorder" \
    "LUX5://$server_address:$port" --null --seconds "$seconds" --quiet \
    --frames "Z:$work/frames.txt" --filter "Z:$filter" >"$work/recorder.txt" 2>&1 </dev/null &
recorder_pid=$!
wait "$recorder_pid" || status=$?
recorder_pid=

# packets_of NS COUNTER; dropped_of NS: "N of M", what that side's nftables
# dropped of the UDP datagrams it sent.
packets_of() {
    ip netns exec "$1" nft list counter inet lux5link "$2" |
        sed -n 's/.*packets \([0-9]*\) bytes.*/\1/p'
}
dropped_of() {
    local dropped passed
    dropped=$(packets_of "$1" dropped)
    passed=$(packets_of "$1" passed)
    echo "$dropped of $((dropped + passed))"
}
{
    echo "link: namespaces, vde_switch + wirefilter -d $delay${reorder:+ -N}, nftables loss $loss % each way (the kernel's random numbers, no seed)"
    echo "round trip: $measured ms (ping, average of 10)"
    echo "to server: dropped $(dropped_of "$ns_recorder") datagrams"
    echo "to client: dropped $(dropped_of "$ns_server") datagrams"
    echo "recorder exit: $status"
} >"$work/link.txt"
cat "$work/link.txt" "$work/recorder.txt"
