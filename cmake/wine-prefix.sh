#!/bin/bash
# wine-prefix.sh start|stop PREFIX
# start: creates the private test prefix on first use, applies the test
# settings (null display driver, so that dialogs and message boxes work
# headless; no crash dialog, so that a crashing test prints its backtrace and
# ends) and starts a persistent wineserver.
# stop: ends that prefix's wineserver and every process in it.
set -e
action=$1
export WINEPREFIX=$2
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
here=$(cd "$(dirname "$0")" && pwd)

# The server and the services outlive this script: they must not keep any
# descriptor of the test runner's (it would wait for them for ever). Bash
# reads this script through descriptor 255, which stays.
for fd in $(ls /proc/$$/fd); do
    if [ "$fd" -gt 2 ] && [ "$fd" -lt 255 ]; then
        eval "exec $fd>&-"
    fi
done

case $action in
start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        wineboot -i </dev/null >/dev/null 2>&1
        wineserver -w
    fi
    # Already running (another run of this prefix) is fine too.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    # Also brings up the prefix's own services, detached from our output: the
    # first Wine program starts them, and they would otherwise hold the test
    # runner's output pipe open after every test has ended. (So no Wine
    # program runs inside a command substitution here: the path is turned
    # into Wine's Z: form by hand.)
    settings="Z:$(printf '%s' "$here/wine-test-settings.reg" | tr '/' '\\')"
    wine regedit /S "$settings" </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: $0 start|stop PREFIX" >&2
    exit 2
    ;;
esac
