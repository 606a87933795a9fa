#!/bin/bash
# make_clip.sh OUTPUT.avi [SECONDS] [NOISE] [FPS]
# Makes a test clip with Debian's ffmpeg: 320x240 at FPS (25) XVID (libxvid, a
# key frame every second, no B-frames) and a 440 Hz tone as GSM 6.10 blocks
# (Microsoft framing) whose samples are at 44100 Hz, the rate the filter
# announces; libgsm only allows that as an unofficial extension. NOISE (0 by
# default) adds grain, which makes the video frames span several datagrams.
set -euo pipefail
out=$1
seconds=${2:-10}
noise=${3:-0}
fps=${4:-25}
video_filter=null
[ "$noise" -gt 0 ] && video_filter="noise=alls=$noise:allf=t"
mkdir -p "$(dirname "$out")"
ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc=size=320x240:rate=$fps" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100" \
    -t "$seconds" -vf "$video_filter" \
    -c:v libxvid -g "$fps" -bf 0 -q:v 4 \
    -c:a libgsm_ms -ar 44100 -strict unofficial \
    -f avi "$out" 2> >(grep -v "Sample rate 8000Hz required" >&2)
