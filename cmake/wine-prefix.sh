#!/bin/bash
# wine-prefix.sh start|stop|remove PREFIX
# start: creates the private test prefix on first use, a WoW64 one that runs
# 32- and 64-bit programs side by side, with the test settings (null display
# driver, so that dialogs and message boxes work headless; no crash dialog, so
# that a crashing test prints its backtrace and ends) and starts a persistent
# wineserver.
# stop: ends that prefix's wineserver and every process in it.
# remove: stops it, waits for the wineserver to be gone, and deletes the prefix.
set -e
action=$1
set -a
. "$(dirname "$0")/wine.env"
set +a
export WINEPREFIX=$2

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
        # Set while the new prefix's first session still runs, so that its
        # desktop starts with the null driver.
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
            </dev/null >/dev/null 2>&1
        wineserver -w
    fi
    # Already running (another run of this prefix) is fine too.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    # The first Wine program brings up the prefix's own services: detached
    # from our output, which they would otherwise hold open after every test.
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
remove)
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k </dev/null >/dev/null 2>&1 || true
        wineserver -w </dev/null >/dev/null 2>&1 || true
        rm -rf "$WINEPREFIX"
    fi
    ;;
*)
    echo "usage: $0 start|stop|remove PREFIX" >&2
    exit 2
    ;;
esac
