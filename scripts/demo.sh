#!/bin/bash
# The main job on this machine, end to end: installs what is missing, builds
# the filter, the recorder and the reference server (that one with the
# release preset, without sanitizers), makes a 10-second clip, serves it live
# on loopback, records it through the filter into an AVI file under Wine,
# and proves the recording with ffprobe and ffmpeg: two streams,
# every frame decodes, every packet byte-identical to the clip's, and one
# picture saved as PNG. Everything it makes is in build/demo.
#
# demo.sh --64 does the same with the 64-bit filter and recorder (the
# windows64 preset), in build/demo64. demo.sh --play plays the stream in the
# platform's renderers instead (scripts/play.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/reference_server.sh
root=$PWD
preset=windows work=build/demo title="luX5NetSource demo"
case "${1-}" in
"") ;;
--64) preset=windows64 work=build/demo64 title="luX5NetSource demo (64-bit)" ;;
--play) exec scripts/play.sh "${@:2}" ;;
*)
    echo "usage: $0 [--64 | --play [--64]]" >&2
    exit 2
    ;;
esac
scripts/setup.sh
mkdir -p "$work"
rm -f "$work"/recorded.avi "$work"/*.txt "$work"/*.csv "$work"/frame.png

echo "Building the filter, the recorder and the reference server..."
if ! { cmake --preset $preset && cmake --build --preset $preset --target lux5_module lux5rec &&
    cmake --preset release && cmake --build --preset release --target lux5server; } \
    >"$work/build.txt" 2>&1; then
    cat "$work/build.txt"
    exit 1
fi
filter=build/$preset/module/luX5NetSource.ax
recorder=build/$preset/tools/recorder/lux5rec.exe
server=build/release/tools/server/lux5server

set -a
source cmake/wine.env
set +a
export WINEPREFIX=$root/$work/wineprefix
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    cmake/wine-prefix.sh stop "$WINEPREFIX"
}
trap cleanup EXIT
echo "Preparing Wine (the first time takes a minute)..."
cmake/wine-prefix.sh start "$WINEPREFIX"

echo "Making a 10-second clip (320x240 XVID at 25 fps, GSM 6.10 tone)..."
scripts/make_clip.sh "$work/clip.avi" 10

start_reference_server "$work/server.txt" "$server" --media "$work/clip.avi" || exit 1
port=$server_port

echo "Recording LUX5://127.0.0.1:$port live through the filter for 12 s..."
progress=$work/progress.txt
[ -t 2 ] && progress=/dev/stderr
status=0
wine "$recorder" "LUX5://127.0.0.1:$port" --out "Z:$root/$work/recorded.avi" --seconds 12 \
    --filter "Z:$root/$filter" >"$work/recorder.txt" 2>"$progress" </dev/null || status=$?
kill "$server_pid" && wait "$server_pid" || true
server_pid=
if [ "$status" -ne 0 ]; then
    cat "$work/recorder.txt"
    echo "The recorder failed (exit $status)" >&2
    exit 1
fi

# Proof, from the file alone.
streams=$(ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate \
    -of compact=p=0:nk=1 "$work/recorded.avi" | tr '\n' ' ')
ffmpeg -nostdin -v error -i "$work/recorded.avi" -f null - 2>"$work/decode.txt" || true
decode_errors=$(wc -l <"$work/decode.txt")
packets() {
    ffprobe -v error -show_data_hash CRC32 -show_entries packet=codec_type,size,data_hash \
        -of csv=p=0 "$1" >"$2"
}
packets "$work/clip.avi" "$work/clip-packets.csv"
packets "$work/recorded.avi" "$work/recorded-packets.csv"
clip_packets=$(wc -l <"$work/clip-packets.csv")
recorded_packets=$(wc -l <"$work/recorded-packets.csv")
# Each stream's packets in order; how the two streams interleave in the
# file is the recorder's arrival order, not the clip's.
same=yes
for stream in video audio; do
    cmp -s <(grep "^$stream," "$work/clip-packets.csv") \
        <(grep "^$stream," "$work/recorded-packets.csv") || same=no
done
count() { grep -c "^$1," "$2" || true; }
ffmpeg -nostdin -v error -y -ss 5 -i "$work/recorded.avi" -frames:v 1 "$work/frame.png"

verdict=PASS
[[ "$streams" == "mpeg4|320|240 gsm_ms|44100 " ]] || verdict=FAIL
[ "$decode_errors" -eq 0 ] && [ "$same" = yes ] && [ -s "$work/frame.png" ] || verdict=FAIL

echo
echo "$title: $verdict"
echo "  served     $(count video "$work/clip-packets.csv") video + $(count audio "$work/clip-packets.csv") audio frames, live, from $work/clip.avi"
echo "  recorded   $(count video "$work/recorded-packets.csv") video + $(count audio "$work/recorded-packets.csv") audio frames through the filter into $work/recorded.avi"
echo "  streams    ${streams% }   (codec|width|height, codec|sample rate)"
echo "  decoding   $decode_errors errors"
echo "  packets    $recorded_packets of $clip_packets, each stream byte-identical to the clip's: $same"
echo "  picture    $work/frame.png"
[ "$verdict" = PASS ]
