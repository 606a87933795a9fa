#!/bin/bash
# bench-wine.sh: the figures under Wine, in one run. Builds the Windows
# benchmarks, the filter and the recorder (build/benchwine-windows) and the
# reference server optimised (build/benchwine-bench), makes the clips, and
# runs everything in a Wine prefix of this run's own, made and removed here:
#   1. the shared ring (Win32 backend) against memcpy twice, entries and
#      video records (four Gets against one GetRecord)
#   2. datagrams per second from the server in --fast mode: the fastest bare
#      request/response loop against the filter in a graph, side by side, and
#      CPU per datagram of the process and of the prefix's wineserver
#   3. heap allocations per datagram on each thread, from a Wine heap trace
#   4. the latency from a record in the ring to its sample at the grabber,
#      and from a frame sent to the receiver to its sample
#   5. the recorder's working set over a 60-second live stream
# Sections 1 to 4 give the median of BENCH_WINE_RUNS runs (3 by default) with
# the smallest and largest beside it, "median (min..max)"; section 5 is one
# run. Sections 2 and 3 ask the server for the exchange of BENCH_EXCHANGE, as
# scripts/bench-receive.sh does. Prints the figures; what each program
# printed and the servers' output stay in the run's folder,
# build/benchwine-run.XXXXXX. These are figures, not tests: nothing here
# fails on a slow machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/reference_server.sh
source scripts/prefix_wineserver.sh
root=$PWD
win_build=build/benchwine-windows
server_build=build/benchwine-bench
runs=${BENCH_WINE_RUNS:-3}
exchange_options=$(bench_exchange_options) || exit 1
receive_seconds=10
allocation_seconds=3
paced_frames=2000
burst_frames=5000
memory_seconds=60
started=$(date +%s)

say() { printf '%s\n' "$*"; }
fail() {
    say "bench-wine: $*" >&2
    exit 1
}
load() { say "(load average: $(cut -d' ' -f1-3 /proc/loadavg))"; }

mkdir -p build
# A folder and a Wine prefix of this run's own: runs at the same time keep
# apart (the rings' names, the wineserver whose CPU is counted).
work=$(mktemp -d "$root/build/benchwine-run.XXXXXX")
prefix=$work/prefix

build() {
    # One build at a time in the shared build trees.
    if ! (
        flock 9
        cmake --preset windows -B "$win_build" &&
            cmake --build "$win_build" -j2 --target ring_bench_wine receive_bench latency_bench \
                lux5rec &&
            cmake --preset bench -B "$server_build" &&
            cmake --build "$server_build" -j2 --target lux5server
    ) 9>build/benchwine.lock >"$work/build.txt" 2>&1; then
        cat "$work/build.txt"
        fail "the build failed"
    fi
}

say "Building the benchmarks, the filter, the recorder and the server..."
build
bench_dir=$win_build/bench/wine
filter_windows="Z:$root/$win_build/module/luX5NetSource.ax"
recorder=$win_build/tools/recorder/lux5rec.exe
server=$server_build/tools/server/lux5server

set -a
source cmake/wine.env
set +a
export WINEPREFIX=$prefix
server_pid=
recorder_pid=
cleanup() {
    [ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    cmake/wine-prefix.sh remove "$prefix"
    rm -rf "$work"/*.avi "$work"/heap-*.trace
}
trap cleanup EXIT
say "Preparing the Wine prefix $prefix..."
cmake/wine-prefix.sh start "$prefix"

wineserver_pid=$(prefix_wineserver "$prefix") || fail "not exactly one wineserver runs for $prefix"
cpu_options=(--wineserver "$wineserver_pid" --clock-ticks "$(getconf CLK_TCK)")

say "Making the clips..."
scripts/make_clip.sh "$work/grainy.avi" 10 8
scripts/make_clip.sh "$work/plain.avi" 10

# start_server NAME CLIP OPTIONS...: serves on a free port; sets server_pid and port.
start_server() {
    local name=$1 clip=$2
    shift 2
    start_reference_server "$work/server-$name.txt" "$server" --media "$clip" "$@" || exit 1
    port=$server_port
}

# stop_server NAME: SIGTERM until the server has printed its summary.
stop_server() {
    local name=$1 status=0
    stop_reference_server "$server_pid" "$work/server-$name.txt" || status=$?
    server_pid=
    if [ "$status" -ne 0 ]; then
        cat "$work/server-$name.txt"
        fail "the server printed no summary"
    fi
}

# run_windows NAME PROGRAM ARGS...: runs under Wine, output to $work/NAME.txt.
run_windows() {
    local name=$1
    shift
    local status=0
    wine "$@" >"$work/$name.txt" 2>&1 </dev/null || status=$?
    if [ "$status" -ne 0 ]; then
        cat "$work/$name.txt"
        fail "$name failed (exit $status)"
    fi
}

# field FILE KEY: the value of KEY=VALUE in FILE (whose lines a Windows program
# ended with CR LF).
field() { tr -d '\r' <"$1" | sed -n "s/.*[ :]$2=\([^ ]*\).*/\1/p" | head -n 1; }

# key_values FILE: the "case=NAME key=value ..." lines of FILE as "NAME.key value" lines.
key_values() {
    awk '{ sub(/\r$/, "") } /^case=/ {
        name = substr($1, 6)
        for (i = 2; i <= NF; ++i) {
            split($i, kv, "=")
            print name "." kv[1], kv[2]
        }
    }' "$1"
}

# summarize NAME: the median, min and max of every key in $work/NAME.runs.
summarize() { awk -f bench/wine/median_min_max.awk "$work/$1.runs" >"$work/$1.stats"; }

# cell NAME KEY FORMAT [SCALE]: "median (min..max)" of KEY in NAME's figures, times SCALE.
cell() {
    awk -v key="$2" -v f="$3" -v scale="${4:-1}" '$1 == key {
        printf f " (" f ".." f ")", $2 * scale, $3 * scale, $4 * scale
        found = 1
    }
    END { if (!found) printf "-" }' "$work/$1.stats"
}

say "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -n 1), $(wine --version)"
say "runs per figure: $runs; wineserver of the prefix: pid $wineserver_pid"
load

say ""
say "== 1. Shared ring, Win32 backend (ring_bench_wine), $runs runs"
: >"$work/ring.runs"
for run in $(seq "$runs"); do
    run_windows "ring-$run" "$bench_dir/ring_bench_wine.exe"
    key_values "$work/ring-$run.txt" | awk '{ print }
        $1 ~ /\.ring_ns$/ { ring[substr($1, 1, length($1) - 8)] = $2 }
        $1 ~ /\.copy_ns$/ { copy[substr($1, 1, length($1) - 8)] = $2 }
        END { for (name in copy) print name ".ratio", ring[name] / copy[name] }' \
        >>"$work/ring.runs"
done
summarize ring
printf '%-43s %-24s %-26s %s\n' "entry" "ring put + get, us" "memcpy x 2, ns" "ratio"
while IFS='|' read -r key label; do
    printf '%-43s %-24s %-26s %s\n' "$label" "$(cell ring "$key.ring_ns" %.1f 0.001)" \
        "$(cell ring "$key.copy_ns" %.1f)" "$(cell ring "$key.ratio" %.0f)"
done <<'EOF'
16B|16 B
4KiB|4 KiB
64KiB|64 KiB
record4KiB_gets|video record 4 KiB: PutRecord + 4 Gets
record4KiB_getrecord|video record 4 KiB: PutRecord + GetRecord
record64KiB_gets|video record 64 KiB: PutRecord + 4 Gets
record64KiB_getrecord|video record 64 KiB: PutRecord + GetRecord
EOF
say "the two locks alone (wait + release of a named semaphore, twice): $(cell ring locks.ring_ns %.1f 0.001) us"
say "(a record: a key flag, two times and the payload; memcpy of all its bytes twice)"
load

say ""
say "== 2. Receiving from lux5server --fast --loop, grainy clip, ${receive_seconds} s per phase (receive_bench), $runs runs of bare then filter"
: >"$work/receive.runs"
for run in $(seq "$runs"); do
    for phase in bare filter; do
        start_server "$phase-$run" "$work/grainy.avi" --fast --loop $exchange_options
        if [ "$phase" = bare ]; then
            run_windows "receive-bare-$run" "$bench_dir/receive_bench.exe" --bare "$port" \
                "$receive_seconds" "${cpu_options[@]}"
        else
            run_windows "receive-filter-$run" "$bench_dir/receive_bench.exe" --filter "$port" \
                "$receive_seconds" "${cpu_options[@]}" --module "$filter_windows"
        fi
        stop_server "$phase-$run"
    done
    # What each client received in its window, by its own count.
    for phase in bare filter; do
        out=$work/receive-$phase-$run.txt
        echo "$(field "$out" datagrams_received) $(field "$out" bytes_received)" |
            awk -v phase="$phase" -v t="$(field "$out" seconds)" -v c="$(field "$out" cpu_seconds)" \
                -v w="$(field "$out" wineserver_cpu_seconds)" '{
            print phase ".dgps", $1 / t
            print phase ".mbps", $2 / t / 1e6
            print phase ".process", c / $1 * 1e6
            print phase ".wineserver", w / $1 * 1e6
            print phase ".sum", (c + w) / $1 * 1e6
            print phase ".wineserver_load", w / t
            print phase ".datagrams", $1
        }'
    done >"$work/receive-$run.runs"
    # Filter against bare, run by run: the two phases ran back to back.
    awk '{ v[$1] = $2 } END {
        print "ratio.dgps", v["filter.dgps"] / v["bare.dgps"]
        print "ratio.sum", v["filter.sum"] / v["bare.sum"]
    }' "$work/receive-$run.runs" >>"$work/receive-$run.runs"
    cat "$work/receive-$run.runs" >>"$work/receive.runs"
done
summarize receive
printf '%-7s %-22s %-19s %-20s %-20s %-20s %s\n' "client" "datagrams/s" "MB/s" \
    "CPU/dg process, us" "wineserver, us" "sum, us" "wineserver load"
for phase in bare filter; do
    printf '%-7s %-22s %-19s %-20s %-20s %-20s %s\n' "$phase" "$(cell receive "$phase.dgps" %.0f)" \
        "$(cell receive "$phase.mbps" %.2f)" "$(cell receive "$phase.process" %.1f)" \
        "$(cell receive "$phase.wineserver" %.1f)" "$(cell receive "$phase.sum" %.1f)" \
        "$(cell receive "$phase.wineserver_load" %.2f)"
done
say "filter/bare, run by run: datagrams/s $(cell receive ratio.dgps %.2f) (goal: at least 0.9), CPU per datagram, process + wineserver, $(cell receive ratio.sum %.2f) (goal: at most 1.3)"
say "(datagrams and bytes: what each client received in its window, headers included; MB = 10^6"
say " bytes; CPU: GetProcessTimes of the Windows process, and utime + stime of the prefix's"
say " wineserver from /proc/$wineserver_pid/stat read through Z: at the same moments;"
say " wineserver load: its CPU seconds per second)"
for run in $(seq "$runs"); do
    sed "s/^/  run $run: /" "$work/receive-bare-$run.txt" "$work/receive-filter-$run.txt"
done
load

say ""
say "== 3. Heap allocations per datagram, ${allocation_seconds}-s window after a second of streaming (receive_bench --allocations, WINEDEBUG=+heap), $runs runs"
: >"$work/allocations.runs"
for run in $(seq "$runs"); do
    for phase in bare filter; do
        start_server "allocations-$phase-$run" "$work/grainy.avi" --fast --loop $exchange_options
        status=0
        options=()
        [ "$phase" = filter ] && options=(--module "$filter_windows")
        WINEDEBUG=-all,+pid,+heap,+winsock,+debugstr wine "$bench_dir/receive_bench.exe" \
            "--$phase" "$port" "$allocation_seconds" --allocations "${options[@]}" \
            >"$work/allocations-$phase-$run.txt" 2>"$work/heap-$phase-$run.trace" </dev/null ||
            status=$?
        stop_server "allocations-$phase-$run"
        [ "$status" -eq 0 ] || {
            cat "$work/allocations-$phase-$run.txt"
            fail "the allocation run $phase $run failed (exit $status)"
        }
        awk -f bench/wine/count_allocations.awk "$work/heap-$phase-$run.trace" \
            >"$work/allocations-$phase-$run.counts" || fail "no allocation window in the trace"
        rm -f "$work/heap-$phase-$run.trace"
        awk -v phase="$phase" '$1 == "datagrams" { print phase ".datagrams", $2; next }
            { print phase "." $1, $4 }' "$work/allocations-$phase-$run.counts" \
            >>"$work/allocations.runs"
    done
done
summarize allocations
printf '%-7s %-22s %-24s %-34s %s\n' "client" "thread" "datagrams in window" \
    "allocations per datagram" "commonest sizes (bytes*calls, run $runs)"
for phase in bare filter; do
    datagrams=$(cell allocations "$phase.datagrams" %.0f)
    while read -r role _ _ _ sizes; do
        case $role in
        datagrams) continue ;;
        receiver) label="receiver" ;;
        loop) label="the loop (main)" ;;
        video | audio) label="$role pin" ;;
        other) label="all other threads" ;;
        *) label=$role ;;
        esac
        printf '%-7s %-22s %-24s %-34s %s\n' "$phase" "$label" "$datagrams" \
            "$(cell allocations "$phase.$role" %.4f)" "${sizes:--}"
        datagrams=
    done <"$work/allocations-$phase-$runs.counts"
done
say "(RtlAllocateHeap and RtlReAllocateHeap calls of the benchmark's process between its marks,"
say " by thread; datagrams: the receives that succeeded between the marks; a pin's thread also"
say " runs the Sample Grabber and the Null Renderer behind it; the heap trace slows the run,"
say " so these windows hold fewer datagrams than section 2's)"
load

say ""
say "== 4. Latency, record complete in the ring -> sample at the grabber (latency_bench), $runs runs"
: >"$work/latency.runs"
for run in $(seq "$runs"); do
    run_windows "latency-$run" "$bench_dir/latency_bench.exe" "$paced_frames" "$burst_frames" \
        "$filter_windows"
    key_values "$work/latency-$run.txt" >>"$work/latency.runs"
    run_windows "latency-receiver-$run" "$bench_dir/latency_bench.exe" --receiver \
        "$paced_frames" "$burst_frames" "$filter_windows"
    key_values "$work/latency-receiver-$run.txt" >>"$work/latency.runs"
done
summarize latency
printf '%-20s %-8s %-24s %-24s %-24s %s\n' "case, ms" "frames" "median" "90th" "99th" "max"
for row in "paced|paced, every 40 ms|$paced_frames" "burst|back to back|$burst_frames" \
    "receiver_paced|receiver, every 40 ms|$paced_frames" \
    "receiver_burst|receiver, back to back|$burst_frames"; do
    IFS='|' read -r key label frames <<<"$row"
    printf '%-20s %-8s %-24s %-24s %-24s %s\n' "$label" "$frames" \
        "$(cell latency "$key.median_ms" %.2f)" "$(cell latency "$key.p90_ms" %.2f)" \
        "$(cell latency "$key.p99_ms" %.2f)" "$(cell latency "$key.max_ms" %.2f)"
done
say "(4 KiB payloads put into the ring, 1 KiB frames sent to the receiver as one datagram"
say " each by a server thread of the program; no clock; every record of every run arrived: $(
    awk -v p="$paced_frames" -v b="$burst_frames" '$1 ~ /paced\.arrived$/ && $3 == p { ++ok }
        $1 ~ /burst\.arrived$/ && $3 == b { ++ok } END { print ok == 4 ? "yes" : "NO" }' \
        "$work/latency.stats"))"
load

say ""
say "== 5. The recorder's memory over a ${memory_seconds}-second live stream (plain clip, --loop), one run"
start_server memory "$work/plain.avi" --loop
wine "$recorder" "LUX5://127.0.0.1:$port" --null --seconds "$memory_seconds" --quiet \
    --filter "$filter_windows" >"$work/recorder.txt" 2>&1 </dev/null &
recorder_pid=$!
# The Windows process is a Linux process of ours: the one in our prefix whose
# command line names the recorder and this run's port.
rec_pid=
for _ in $(seq 200); do
    for dir in /proc/[0-9]*; do
        tr '\0' ' ' 2>/dev/null <"$dir/cmdline" | grep -q "lux5rec\.exe LUX5://127\.0\.0\.1:$port " ||
            continue
        tr '\0' '\n' 2>/dev/null <"$dir/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        rec_pid=${dir#/proc/}
        break
    done
    [ -n "$rec_pid" ] && break
    sleep 0.05
done
[ -n "$rec_pid" ] || fail "the recorder's process was not found"
: >"$work/memory.txt"
while [ -r "/proc/$rec_pid/status" ]; do
    status_kib() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$rec_pid/status" 2>/dev/null || true; }
    rss=$(status_kib VmRSS) hwm=$(status_kib VmHWM) anon=$(status_kib RssAnon) file=$(status_kib RssFile)
    [ -n "$rss" ] && [ -n "$hwm" ] && [ -n "$anon" ] && [ -n "$file" ] &&
        echo "$(date +%s.%N) $rss $hwm $anon $file" >>"$work/memory.txt"
    sleep 1
done
status=0
wait "$recorder_pid" || status=$?
recorder_pid=
stop_server memory
if [ "$status" -ne 0 ]; then
    cat "$work/recorder.txt"
    fail "the recorder failed (exit $status)"
fi
# The stream's own seconds: the samples while the recorder still recorded,
# not its start-up nor its stop.
# Wine keeps named file mappings in files: the two rings' pages (1 MiB of
# data each) count as file pages of the working set from the first time the
# stream writes them, so RssFile grows until both rings have wrapped once.
# The process's own memory is RssAnon.
awk -v span=50 'NR == 1 { t0 = $1 } { t[NR] = $1 - t0; rss[NR] = $2; hwm[NR] = $3; anon[NR] = $4; file[NR] = $5 }
END {
    n = NR;
    min = rss[1]; max = rss[1];
    for (i = 1; i <= n; ++i) { if (rss[i] < min) min = rss[i]; if (rss[i] > max) max = rss[i]; }
    # Least squares over the samples of the last span seconds of the stream.
    last = n; while (last > 1 && t[last] >= '"$memory_seconds"') --last;
    sx = sy = sxx = sxy = sa = sxa = m = 0;
    for (i = 1; i <= last; ++i) if (t[i] >= t[last] - span) {
        ++m; sx += t[i]; sy += rss[i]; sxx += t[i] * t[i]; sxy += t[i] * rss[i];
        sa += anon[i]; sxa += t[i] * anon[i];
    }
    slope = (m * sxy - sx * sy) / (m * sxx - sx * sx);
    anonSlope = (m * sxa - sx * sa) / (m * sxx - sx * sx);
    printf "samples %d, one a second, %.0f s\n", n, t[n];
    printf "VmRSS KiB: first %d, min %d, max %d, last %d\n", rss[1], min, max, rss[n];
    printf "VmHWM KiB: first %d, last %d\n", hwm[1], hwm[n];
    printf "VmRSS slope over the last %d s of the stream (%d samples, %.0f s to %.0f s): %.2f KiB/s, %+.0f KiB in %d s (the rings, see RssFile)\n",
        span, m, t[last] - span, t[last], slope, slope * span, span;
    printf "RssAnon KiB (memory of the process itself): first %d, last %d, slope %.2f KiB/s: %s\n",
        anon[1], anon[n], anonSlope,
        (anonSlope * span < 256 && anonSlope * span > -256) ? "flat" : "NOT flat";
    printf "RssFile KiB (code and the mapped pages of both rings): first %d, last %d, %+d KiB, at most 2 x 1088 KiB for the rings once written through\n",
        file[1], file[n], file[n] - file[1];
}' "$work/memory.txt"
grep -E '^(duration|video|audio|network|resent|written):' "$work/recorder.txt" | sed 's/^/  /' || true
load

say ""
say "bench-wine: done in $(($(date +%s) - started)) s; each program's output is in $work"
