#!/bin/bash
# The stream seen and heard: installs what is missing, builds the filter, the
# player and the reference server, makes a 10-second clip and serves it live
# on loopback, and plays LUX5://127.0.0.1:port under Wine as a player does
# (the filter found through the registry, the platform's decoders and
# renderers chosen by its graph manager) in the renderer's window on a
# display of its own (Xvfb), with Wine's sound going to a null device that
# writes it down. Saves the window as the screen showed it 5 s into the
# stream and one second of the sound, and prints where they are. Everything
# it makes is in build/play.
#
# play.sh --64 does the same with the 64-bit filter and player (the
# windows64 preset), in build/play64. demo.sh --play runs this.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/reference_server.sh
root=$PWD
preset=windows work=build/play bits=32 title="luX5NetSource playing"
case "${1-}" in
"") ;;
--64) preset=windows64 work=build/play64 bits=64 title="luX5NetSource playing (64-bit)" ;;
*)
    echo "usage: $0 [--64]" >&2
    exit 2
    ;;
esac
scripts/setup.sh
mkdir -p "$work"
rm -f "$work"/*.txt "$work"/*.png "$work"/*.bmp "$work"/*.wav

echo "Building the filter, the player and the reference server..."
if ! { cmake --preset $preset && cmake --build --preset $preset --target lux5_module lux5play &&
    cmake --preset release && cmake --build --preset release --target lux5server; } \
    >"$work/build.txt" 2>&1; then
    cat "$work/build.txt"
    exit 1
fi
filter=$root/build/$preset/module/luX5NetSource.ax
player=build/$preset/tests/e2e/player/lux5play.exe
server=build/release/tools/server/lux5server

set -a
source cmake/wine.env
set +a
export WINEPREFIX=$root/$work/wineprefix
devices=$root/$work/devices
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    scripts/player-prefix.sh stop "$WINEPREFIX" "$devices" $bits "$filter"
}
trap cleanup EXIT
echo "Preparing Wine with a display, a sound device and the XVID codec (the first time takes a minute)..."
scripts/player-prefix.sh start "$WINEPREFIX" "$devices" $bits "$filter"
set -a
source "$devices/env"
set +a
# The broadcast ends a second after the server's last datagram, and with it
# the graph.
wine reg add 'HKCU\Software\luX5NetSource' /v EndAfterSilenceSeconds /t REG_DWORD /d 1 /f \
    </dev/null >/dev/null 2>&1

echo "Making a 10-second clip (320x240 XVID at 25 fps, GSM 6.10 tone)..."
scripts/make_clip.sh "$work/clip.avi" 10

start_reference_server "$work/server.txt" "$server" --media "$work/clip.avi" || exit 1
echo "Playing LUX5://127.0.0.1:$server_port under Wine on display $DISPLAY..."
status=0
wine "$player" "LUX5://127.0.0.1:$server_port" --seconds 40 --shot-at 5 \
    --shot "Z:$root/$work/playing.bmp" >"$work/player.txt" 2>"$work/wine.txt" </dev/null ||
    status=$?
kill "$server_pid" && wait "$server_pid" || true
server_pid=
tr -d '\r' <"$work/player.txt" >"$work/player-lines.txt"
field() { sed -n "s/^$1=//p" "$work/player-lines.txt"; }
if [ "$status" -ne 0 ] || [ "$(field shot.saved)" != 1 ]; then
    cat "$work/player.txt"
    echo "The player failed (exit $status)" >&2
    exit 1
fi

# The window against the clip's own frame at that time of the stream: the
# pins start at the newest frame when the graph runs, a second or two in,
# found by its checksum (the clip's motion repeats every 6 s, and with it
# the bytes of some frames: the first match is the one).
ffmpeg -nostdin -v error -y -i "$work/playing.bmp" "$work/playing.png"
first=$(ffprobe -v error -select_streams v -show_data_hash CRC32 -show_entries packet=data_hash \
    -of csv=p=0 "$work/clip.avi" | grep -n "CRC32:$(field firstcrc.Video)" | head -1 | cut -d: -f1)
frame=$((first - 1 + $(field shot) / 400000))
psnr=$(ffmpeg -nostdin -i "$work/playing.bmp" -i "$work/clip.avi" \
    -lavfi "[1:v]select=eq(n\,$frame)[frame];[0:v][frame]psnr" -f null - 2>&1 |
    sed -n 's/.*average:\([0-9.inf]*\).*/\1/p')
# A second of what the sound device played, from the middle of the stream.
ffmpeg -nostdin -v error -y -ss 3 -t 1 -i "$devices/audio.wav" "$work/sound.wav"
level=$(ffmpeg -nostdin -i "$work/sound.wav" -af astats=measure_perchannel=none -f null - 2>&1 |
    sed -n 's/.*RMS level dB: \(.*\)/\1/p')

verdict=PASS
[ "$(field complete)" = 1 ] && [ -s "$work/playing.png" ] && [ -s "$work/sound.wav" ] ||
    verdict=FAIL
echo
echo "$title: $verdict"
echo "  source     $(field source), found through HKCR\\lux5 as players find it"
echo "  video      $(field names.Video | sed 's/,/ -> /g'): $(field samples.Video) frames shown"
echo "  audio      $(field names.Audio | sed 's/,/ -> /g'): $(field samples.Audio) buffers played"
echo "  end        EC_COMPLETE: $( [ "$(field complete)" = 1 ] && echo yes || echo no)"
printf '  picture    %s (the window at %d s; PSNR %.1f dB against the clip'"'"'s frame %d)\n' \
    "$work/playing.png" $(($(field shot) / 10000000)) "$psnr" "$frame"
printf '  sound      %s (one second, RMS level %.1f dB)\n' "$work/sound.wav" "$level"
[ "$verdict" = PASS ]
