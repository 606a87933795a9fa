#!/bin/bash
# make_clips.sh DIR
# The clips of the end-to-end tests: plain.avi (4 s), grainy.avi (6 s,
# frames of several datagrams) and long.avi (8 s) as scripts/make_clip.sh
# makes them, and from those, clips a server streams one stream of badly:
# video_only.avi (plain's video alone, so the audio pin gets nothing) and
# short_audio.avi (long's video with audio for the first second only).
set -euo pipefail
dir=$1
make_clip=$(dirname "$0")/../../scripts/make_clip.sh
"$make_clip" "$dir/plain.avi" 4
"$make_clip" "$dir/grainy.avi" 6 8
"$make_clip" "$dir/long.avi" 8
remux() {
    ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
}
remux -i "$dir/plain.avi" -map 0:v -c copy "$dir/video_only.avi"
# -t before an input limits that input: the audio is taken from the second.
remux -i "$dir/long.avi" -t 1 -i "$dir/long.avi" -map 0:v -map 1:a -c copy "$dir/short_audio.avi"
