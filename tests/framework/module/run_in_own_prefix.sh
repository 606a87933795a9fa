#!/bin/sh
# run_in_own_prefix.sh SOURCE_PREFIX PROGRAM [ARGS...]
# Runs a Windows program under Wine in a private copy of SOURCE_PREFIX (the
# test run's prefix, already booted), so that what it writes machine-wide,
# such as registration, reaches no other test. Copying saves a wineboot.
# Exits with the program's exit code.
set -u
source_prefix=$1
shift

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/lux5-own-prefix.XXXXXX") || exit 1
export WINEPREFIX
export WINEDEBUG=-all
# Nothing here plays sound: without an audio driver, the mapper's device
# enumeration stays quiet.
export WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv="

cleanup() {
    wineserver -k </dev/null >/dev/null 2>&1
    wineserver -w </dev/null >/dev/null 2>&1
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

if [ ! -f "$source_prefix/system.reg" ]; then
    echo "run_in_own_prefix.sh: no Wine prefix at $source_prefix" >&2
    exit 1
fi
cp -a "$source_prefix/." "$WINEPREFIX/" || exit 1

# As for the shared prefix: a persistent server, and the prefix's services
# started detached from our output, which they would otherwise hold open.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd.exe /c exit </dev/null >/dev/null 2>&1

wine "$@"
