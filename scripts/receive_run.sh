# Sourced by the receive benchmarks that measure one kind against the
# reference server in a Wine prefix of their own: scripts/receive-threads.sh
# and scripts/wineserver-requests.sh.
#
# receive_run_start NAME KIND: a run folder, build/NAME-run.XXXXXX, in work;
# the kind's tree (build/windows for 32, build/windows64 for 64) in build,
# with its receive_bench and the filter built, and the bench preset's server
# in server (the builds' output in $work/build.txt); Wine's settings
# exported, with WINEPREFIX the folder's own prefix, in prefix, not started
# yet. Returns 1 when a build fails.
receive_run_start() {
    local name=$1 kind=$2
    build=build/windows
    [ "$kind" = 64 ] && build=build/windows64
    server=build/bench/tools/server/lux5server
    work=$(mktemp -d "$PWD/build/$name-run.XXXXXX")
    prefix=$work/prefix
    server_pid=
    { cmake --build --preset "${build#build/}" -j6 --target receive_bench lux5_module &&
        cmake --preset bench && cmake --build --preset bench -j6 --target lux5server; } \
        >"$work/build.txt" 2>&1 || return 1
    set -a
    source cmake/wine.env
    set +a
    export WINEPREFIX=$prefix
}

# receive_run_cleanup: for the EXIT trap; ends the server of server_pid if
# one runs, removes the prefix and the folder's clips and logs, and keeps
# the rest: what the programs printed.
receive_run_cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    cmake/wine-prefix.sh remove "$prefix"
    rm -f "$work"/*.avi "$work"/*.log
}
