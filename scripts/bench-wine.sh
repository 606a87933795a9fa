#!/bin/bash
# bench-wine.sh: the figures under Wine, in one run. Builds the Windows
# benchmarks, the filter and the recorder (build/benchwine-windows) and the
# reference server optimised (build/benchwine-bench), makes the clips, and
# runs everything in a Wine prefix of its own (/tmp/benchwine-prefix):
#   1. the shared ring (Win32 backend) against memcpy twice
#   2. datagrams per second from the server in --fast mode: a bare client
#      against the filter in a graph
#   3. the latency from a record in the ring to its sample at the grabber
#   4. the recorder's working set over a 60-second live stream
# Prints the figures; what each program printed and the servers' output stay
# in build/benchwine-run. These are figures, not tests: nothing here fails on
# a slow machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/reference_server.sh
root=$PWD
win_build=build/benchwine-windows
server_build=build/benchwine-bench
work=build/benchwine-run
receive_seconds=10
paced_frames=2000
burst_frames=5000
memory_seconds=60
mkdir -p "$work"
started=$(date +%s)

say() { printf '%s\n' "$*"; }

build() {
    if ! { cmake --preset windows -B "$win_build" &&
        cmake --build "$win_build" --target ring_bench_wine receive_bench latency_bench lux5rec &&
        cmake --preset bench -B "$server_build" &&
        cmake --build "$server_build" --target lux5server; } >"$work/build.txt" 2>&1; then
        cat "$work/build.txt"
        say "bench-wine: the build failed" >&2
        exit 1
    fi
}

say "Building the benchmarks, the filter, the recorder and the server..."
build
bench_dir=$win_build/bench/wine
filter_windows="Z:$root/$win_build/module/luX5NetSource.ax"
recorder=$win_build/tools/recorder/lux5rec.exe
server=$server_build/tools/server/lux5server

export WINEPREFIX=/tmp/benchwine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
server_pid=
recorder_pid=
cleanup() {
    [ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    cmake/wine-prefix.sh stop "$WINEPREFIX"
}
trap cleanup EXIT
say "Preparing the Wine prefix $WINEPREFIX..."
cmake/wine-prefix.sh start "$WINEPREFIX"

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
    local name=$1
    for _ in $(seq 50); do
        kill -TERM "$server_pid" 2>/dev/null || break
        grep -q '^summary:' "$work/server-$name.txt" && break
        sleep 0.1
    done
    wait "$server_pid" || true
    server_pid=
    grep -q '^summary:' "$work/server-$name.txt" || {
        cat "$work/server-$name.txt"
        say "bench-wine: the server printed no summary" >&2
        exit 1
    }
}

# run_windows NAME PROGRAM ARGS...: runs under Wine, output to $work/NAME.txt.
run_windows() {
    local name=$1
    shift
    local status=0
    wine "$@" >"$work/$name.txt" 2>&1 </dev/null || status=$?
    if [ "$status" -ne 0 ]; then
        cat "$work/$name.txt"
        say "bench-wine: $name failed (exit $status)" >&2
        exit 1
    fi
}

# field FILE KEY: the value of KEY=VALUE in FILE.
field() { sed -n "s/.*[ :]$2=\([^ ]*\).*/\1/p" "$1" | head -n 1; }

say ""
say "== 1. Shared ring, Win32 backend (ring_bench_wine)"
run_windows ring "$bench_dir/ring_bench_wine.exe"
cat "$work/ring.txt"

say ""
say "== 2. Receiving from lux5server --fast --loop, grainy clip, ${receive_seconds} s per phase (receive_bench)"
for phase in bare filter; do
    start_server "$phase" "$work/grainy.avi" --fast --loop
    if [ "$phase" = bare ]; then
        run_windows receive-bare "$bench_dir/receive_bench.exe" --bare "$port" "$receive_seconds"
    else
        run_windows receive-filter "$bench_dir/receive_bench.exe" --filter "$port" \
            "$receive_seconds" "$filter_windows"
    fi
    stop_server "$phase"
done
for phase in bare filter; do
    # Every datagram the server sent to the phase's one client, from its summary.
    sed -n 's/.*data datagrams sent \([0-9]*\) (\([0-9]*\) bytes).*/\1 \2/p' \
        "$work/server-$phase.txt" >"$work/sent-$phase.txt"
done
read -r bare_sent bare_bytes <"$work/sent-bare.txt"
read -r filter_sent filter_bytes <"$work/sent-filter.txt"
awk -v bs="$bare_sent" -v bb="$bare_bytes" -v bt="$(field "$work/receive-bare.txt" seconds)" \
    -v bc="$(field "$work/receive-bare.txt" cpu_seconds)" \
    -v fs="$filter_sent" -v fb="$filter_bytes" -v ft="$(field "$work/receive-filter.txt" seconds)" \
    -v fc="$(field "$work/receive-filter.txt" cpu_seconds)" 'BEGIN {
    printf "%-8s %10s %9s %12s %8s %9s %10s\n", "client", "datagrams", "seconds", "datagrams/s",
        "MB/s", "CPU s", "CPU us/dg";
    printf "%-8s %10d %9.3f %12.0f %8.2f %9.3f %10.1f\n", "bare", bs, bt, bs / bt, bb / bt / 1e6,
        bc, bc / bs * 1e6;
    printf "%-8s %10d %9.3f %12.0f %8.2f %9.3f %10.1f\n", "filter", fs, ft, fs / ft, fb / ft / 1e6,
        fc, fc / fs * 1e6;
    printf "filter/bare: datagrams/s %.2f, CPU per datagram %.2f\n", (fs / ft) / (bs / bt),
        (fc / fs) / (bc / bs);
}'
say "(datagrams and bytes: the server's count of what it sent, headers included; MB = 10^6 bytes)"
sed 's/^/  /' "$work/receive-bare.txt" "$work/receive-filter.txt"

say ""
say "== 3. Latency, record complete in the ring -> sample at the grabber (latency_bench)"
run_windows latency "$bench_dir/latency_bench.exe" "$paced_frames" "$burst_frames" \
    "$filter_windows"
cat "$work/latency.txt"

say ""
say "== 4. The recorder's memory over a ${memory_seconds}-second live stream (plain clip, --loop)"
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
        tr '\0' '\n' 2>/dev/null <"$dir/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
        rec_pid=${dir#/proc/}
        break
    done
    [ -n "$rec_pid" ] && break
    sleep 0.05
done
[ -n "$rec_pid" ] || { say "bench-wine: the recorder's process was not found" >&2; exit 1; }
: >"$work/memory.txt"
while [ -r "/proc/$rec_pid/status" ]; do
    field() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$rec_pid/status" 2>/dev/null || true; }
    rss=$(field VmRSS) hwm=$(field VmHWM) anon=$(field RssAnon) file=$(field RssFile)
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
    say "bench-wine: the recorder failed (exit $status)" >&2
    exit 1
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

say ""
say "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -n 1), $(wine --version)"
say "bench-wine: done in $(($(date +%s) - started)) s"
