#!/bin/sh
# run_in_own_prefix.sh SOURCE_PREFIX OWN_PREFIX PROGRAM [ARGS...]
# Runs a Windows program under Wine in OWN_PREFIX, a fresh copy of
# SOURCE_PREFIX (the test run's prefix, already booted: copying saves a
# wineboot), so that what the program writes machine-wide, such as
# registration, reaches no other test. Exits with the program's exit code.
set -u
source_prefix=$1
own_prefix=$2
shift 2

set -a
. "$(dirname "$0")/wine.env"
set +a
# Nothing here plays sound: without an audio driver the filter mapper's device
# enumeration stays quiet.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winealsa.drv="

if [ ! -f "$source_prefix/system.reg" ]; then
    echo "run_in_own_prefix.sh: no Wine prefix at $source_prefix" >&2
    exit 1
fi

stop_and_remove() {
    if [ -d "$own_prefix" ]; then
        WINEPREFIX=$own_prefix wineserver -k </dev/null >/dev/null 2>&1
        WINEPREFIX=$own_prefix wineserver -w </dev/null >/dev/null 2>&1
        rm -rf "$own_prefix"
    fi
}

# What a run that was killed left behind.
stop_and_remove
trap stop_and_remove EXIT
trap 'exit 1' INT TERM

mkdir -p "$own_prefix" && cp -a "$source_prefix/." "$own_prefix/" || exit 1
export WINEPREFIX=$own_prefix

# A server that outlives each process of the run, but ends by itself soon
# after a run that was killed; and the prefix's services started detached from
# our output, which they would otherwise hold open.
wineserver -p30 </dev/null >/dev/null 2>&1
wine cmd.exe /c exit </dev/null >/dev/null 2>&1

wine "$@"
