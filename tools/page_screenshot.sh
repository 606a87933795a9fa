#!/bin/sh
# page_screenshot.sh [--status] [OUTPUT.png]
# A picture of the address page as a user sees it, answering a mistyped
# address with why its Load failed: the shipped module is registered in a
# Wine prefix of this script's own, a small program opens the filter's pages
# in the platform's own property frame under Xvfb, types the address and
# clicks "Save", and the screen is captured and trimmed to the frame.
# Default output: docs/property-page.png.
# With --status, the status page while a stream runs: the reference server
# (the native build's) serves a clip made with ffmpeg live on loopback, the
# program plays it through the filter into Null Renderers and shows the
# frame on the status page once the stream has flowed a few seconds.
# Default output: docs/status-page.png.
# Installs Xvfb and ImageMagick if they are missing.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/screenshot
module=$root/build/windows/module/luX5NetSource.ax
server=$root/build/native/tools/server/lux5server

if [ "${1:-}" = --in-display ]; then
    # Second stage, inside Xvfb. The prefix uses Wine's own display driver.
    out=$2
    address=${3:-}
    set -a
    . "$root/cmake/wine.env"
    set +a
    export WINEPREFIX=$work/prefix
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i </dev/null >/dev/null 2>&1
        wineserver -w
    fi
    wineserver -p </dev/null >/dev/null 2>&1
    trap 'wine regsvr32 /s /u "$(winepath -w "$module")" >/dev/null 2>&1; wineserver -k' EXIT
    wine regsvr32 /s "$(winepath -w "$module")" </dev/null >/dev/null 2>&1
    rm -f "$work/ready" "$work/done"
    # In a virtual desktop of Wine's own, which draws the frame's title bar
    # where there is no window manager to do it.
    # shellcheck disable=SC2086
    wine explorer /desktop=page,640x480 "$work/show_property_frame.exe" \
        "$(winepath -w "$work/ready")" "$(winepath -w "$work/done")" $address \
        </dev/null >"$work/show.log" 2>&1 &
    shown=$!
    tries=0
    while [ ! -f "$work/ready" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 600 ] || ! kill -0 $shown 2>/dev/null; then
            echo "page_screenshot.sh: the property frame did not appear" >&2
            cat "$work/show.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    import -window root "$work/screen.png"
    touch "$work/done"
    wait $shown || true
    # Cut to the frame, whose place on the screen the program wrote down.
    read -r width height left top <"$work/ready"
    mkdir -p "$(dirname "$out")"
    convert "$work/screen.png" -crop "${width}x${height}+${left}+${top}" +repage "$out"
    echo "wrote $out"
    exit 0
fi

status=
if [ "${1:-}" = --status ]; then
    status=yes
    shift
fi
if [ -n "$status" ]; then
    out=${1:-$root/docs/status-page.png}
else
    out=${1:-$root/docs/property-page.png}
fi
case $out in /*) ;; *) out=$(pwd)/$out ;; esac

missing=""
command -v xvfb-run >/dev/null 2>&1 || missing="$missing xvfb"
command -v import >/dev/null 2>&1 || missing="$missing imagemagick"
if [ -n "$missing" ]; then
    apt-get update >/dev/null
    # shellcheck disable=SC2086
    apt-get install -y $missing >/dev/null
fi

if [ ! -f "$module" ]; then
    (cd "$root" && cmake --preset windows >/dev/null && cmake --build --preset windows --target lux5_module)
fi
mkdir -p "$work"
i686-w64-mingw32-g++-posix -std=c++20 -Wall -Wextra -O2 -static -I"$root" \
    "$root/tools/page_screenshot/show_property_frame.cpp" -o "$work/show_property_frame.exe" \
    -lole32 -loleaut32 -luuid -lstrmiids

address=
server_pid=
if [ -n "$status" ]; then
    if [ ! -x "$server" ]; then
        (cd "$root" && cmake --preset native >/dev/null &&
            cmake --build --preset native --target lux5server)
    fi
    [ -f "$work/clip.avi" ] || bash "$root/scripts/make_clip.sh" "$work/clip.avi" 60
    "$server" --listen 127.0.0.1:0 --media "$work/clip.avi" --loop >"$work/server.log" 2>&1 &
    server_pid=$!
    trap 'kill $server_pid 2>/dev/null || true' EXIT
    port=
    for _ in $(seq 100); do
        port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.log")
        [ -n "$port" ] && break
        sleep 0.1
    done
    if [ -z "$port" ]; then
        cat "$work/server.log" >&2
        echo "page_screenshot.sh: the reference server did not start" >&2
        exit 1
    fi
    address=LUX5://127.0.0.1:$port
fi

xvfb-run -a -s "-screen 0 800x600x24" sh "$0" --in-display "$out" $address
