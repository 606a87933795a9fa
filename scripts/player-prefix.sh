#!/bin/bash
# player-prefix.sh start|stop PREFIX DIR BITS MODULE
# A player's Wine: a display of its own (Xvfb, on a free display
# number), a prefix with Wine's X11 driver (its video renderer needs a real
# display) and its ALSA driver on a null device that writes what it plays to
# DIR/audio.wav, the XVID codec built from Debian's source, and the filter
# MODULE registered by the BITS-bit regsvr32. DIR/env holds the environment
# the player runs in (DISPLAY, ALSA_CONFIG_PATH), one NAME=value a line. For
# the player tests (tests/e2e) and scripts/play.sh.
# stop: unregisters MODULE, so that the prefix, which stays for the next
# run, holds no entries of a module that may have changed by then, and ends
# the prefix's wineserver and the display.
set -euo pipefail
action=$1 prefix=$2 dir=$3 bits=$4 module=$5
root=$(cd "$(dirname "$0")/.." && pwd)
wine_prefix=$root/cmake/wine-prefix.sh
set -a
. "$root/cmake/wine.env"
set +a
export WINEPREFIX=$prefix

# The display this script started, and only while that process is still an
# Xvfb: the number may have gone to another process since a killed run.
stop_display() {
    if [ -f "$dir/xvfb.pid" ]; then
        local pid
        pid=$(cat "$dir/xvfb.pid")
        if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then
            kill "$pid" 2>/dev/null || true
        fi
        rm -f "$dir/xvfb.pid"
    fi
}

# regsvr32 of the module's kind, with its options.
regsvr32() {
    local folder=system32
    [ "$bits" = 32 ] && folder=syswow64
    wine "C:\\windows\\$folder\\regsvr32.exe" /s "$@" "Z:${module//\//\\}" </dev/null >/dev/null 2>&1
}

case $action in
start)
    mkdir -p "$dir"
    stop_display
    # Xvfb writes the display number it took once it is ready.
    rm -f "$dir/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" \
        </dev/null >"$dir/xvfb.txt" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 100); do
        [ -s "$dir/display" ] && break
        sleep 0.1
    done
    [ -s "$dir/display" ] || {
        cat "$dir/xvfb.txt" >&2
        echo "player-prefix.sh: Xvfb did not start" >&2
        exit 1
    }
    cat >"$dir/asound.conf" <<CONF
pcm.!default {
    type file
    slave.pcm "null"
    file "$dir/audio.wav"
    format "wav"
}
CONF
    cat >"$dir/env" <<ENV
DISPLAY=:$(cat "$dir/display")
ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$dir/asound.conf
ENV
    set -a
    . "$dir/env"
    set +a
    "$wine_prefix" start "$prefix"
    if ! grep -q '"Graphics"="x11"' "$prefix/user.reg"; then
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f </dev/null >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f </dev/null >/dev/null 2>&1
    fi
    # Restarted so that the desktop and the services start on this display.
    "$wine_prefix" stop "$prefix"
    wineserver -w </dev/null >/dev/null 2>&1 || true
    "$root/scripts/xvid-codec.sh" install "$prefix"
    "$wine_prefix" start "$prefix"
    regsvr32
    ;;
stop)
    if [ -f "$prefix/system.reg" ] && [ -f "$dir/env" ]; then
        set -a
        . "$dir/env"
        set +a
        regsvr32 /u || true
    fi
    "$wine_prefix" stop "$prefix"
    stop_display
    ;;
*)
    echo "usage: $0 start|stop PREFIX DIR BITS MODULE" >&2
    exit 2
    ;;
esac
