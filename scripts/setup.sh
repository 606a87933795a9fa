#!/bin/bash
# Installs what building, testing, packaging and the demo need on Debian 12:
# the mingw-w64 cross compilers for 32- and 64-bit Windows, CMake, Ninja,
# GoogleTest's sources, the host compiler, Wine (its 32- and 64-bit parts, for
# WoW64 prefixes), FFmpeg's libraries and tools for the reference server and
# for making and checking media, Google Benchmark, clang with libFuzzer,
# clang-format for the format check, NSIS and zip for the installer, and for
# the tests that play a stream: Xvfb, OpenGL for Wine's video renderers (both
# kinds) and dpkg-dev, with which apt-get source unpacks the codec's source
# package. Quiet, and quick when everything is there already.
set -euo pipefail

packages=(
    cmake ninja-build g++ googletest
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    wine wine32:i386 wine64
    pkg-config libavformat-dev libavcodec-dev libavutil-dev ffmpeg
    libbenchmark-dev clang libclang-rt-14-dev clang-format-14
    nsis zip
    xvfb dpkg-dev libgl1 libgl1-mesa-dri libglx-mesa0 libgl1:i386 libgl1-mesa-dri:i386
    libglx-mesa0:i386
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
