#!/bin/bash
# xvid-codec.sh [install PREFIX]
# The XVID decoder that players bring and Wine lacks, for the tests and the
# demo that play a stream; nothing of it ships. Fetches Debian's xvidcore
# source package with apt-get source, through package lists of its own under
# build/ made from this machine's own package sources (the machine's
# configuration stays as it is), and builds its VfW codec, xvidvfw.dll with
# xvidcore.dll, for 32- and 64-bit Windows with our mingw-w64 toolchains,
# without assembly. Kept in build/xvid-codec: a second run builds nothing.
# install PREFIX also copies both kinds into that Wine prefix and names the
# codec vidc.XVID in its system.ini, which both kinds read (the 64-bit side
# reads nothing else).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD/build/xvid-codec

log=$root/build.txt
run_logged() {
    if ! "$@" >>"$log" 2>&1; then
        cat "$log" >&2
        echo "xvid-codec.sh: failed: $*" >&2
        exit 1
    fi
}

fetch_source() {
    local apt=$root/apt
    mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial" "$root/source"
    # Source entries for the machine's binary ones, in either format.
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt/parts/machine.list"
    fi
    for file in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        case $file in
        *.sources) sed 's/^Types: deb$/Types: deb-src/' "$file" >"$apt/parts/$(basename "$file")" ;;
        *.list) sed -n 's/^deb \(.*\)/deb-src \1/p' "$file" >"$apt/parts/$(basename "$file")" ;;
        esac
    done
    local options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/parts"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1)
    run_logged apt-get "${options[@]}" update
    rm -rf "$root/source"/*
    (cd "$root/source" && run_logged apt-get "${options[@]}" source xvidcore)
}

# build_kind BITS HOST: xvidcore.dll and xvidvfw.dll into $root/BITS.
build_kind() {
    local bits=$1 host=$2 tree=$root/tree$1
    local cc=$host-gcc-posix
    rm -rf "$tree"
    cp -r "$root"/source/xvidcore-*/ "$tree"
    # The core's configure knows mingw from the days of -mno-cygwin, which
    # today's compilers refuse; its threads link statically, so that the DLL
    # needs only system DLLs.
    (cd "$tree/build/generic" &&
        run_logged env CC="$cc" ./configure --host="$host" --disable-assembly &&
        run_logged make -j4 SPECIFIC_CFLAGS=-DHAVE_PTHREAD \
            'SPECIFIC_LDFLAGS=-shared -Wl,--dll libxvidcore.def -static -lpthread')
    local src=$tree/vfw/src
    run_logged "$host-windres" --input-format=rc --output-format=coff -I "$src" \
        -o "$tree/resource.o" "$src/resource.rc"
    run_logged "$cc" -O2 -D_WIN32_IE=0x0501 -I "$tree/src" -shared -static \
        -Wl,--enable-stdcall-fixup -o "$tree/xvidvfw.dll" "$src/codec.c" "$src/config.c" \
        "$src/driverproc.c" "$src/status.c" "$tree/resource.o" "$src/driverproc.def" \
        -lgdi32 -lwinmm -lcomdlg32 -lcomctl32
    mkdir -p "$root/$bits"
    cp "$tree/build/generic/=build/xvidcore.dll" "$tree/xvidvfw.dll" "$root/$bits/"
    rm -rf "$tree"
}

built() { [ -f "$root/$1/xvidcore.dll" ] && [ -f "$root/$1/xvidvfw.dll" ]; }

# One build at a time: the player tests of both kinds may start together.
mkdir -p "$root"
exec 9>"$root.lock"
flock 9

if ! built 32 || ! built 64; then
    : >"$log"
    echo "Building the XVID codec from Debian's xvidcore source (once)..."
    ls "$root"/source/xvidcore-*/vfw >/dev/null 2>&1 || fetch_source
    built 32 || build_kind 32 i686-w64-mingw32
    built 64 || build_kind 64 x86_64-w64-mingw32
fi

case "${1-}" in
"") ;;
install)
    windows=$2/drive_c/windows
    cp "$root"/32/*.dll "$windows/syswow64/"
    cp "$root"/64/*.dll "$windows/system32/"
    ini=$windows/system.ini
    if ! grep -qi '^vidc\.xvid=' "$ini" 2>/dev/null; then
        if grep -qi '^\[drivers32\]' "$ini" 2>/dev/null; then
            sed -i 's/^\[drivers32\]\r\?$/&\nvidc.XVID=xvidvfw.dll/I' "$ini"
        else
            printf '[drivers32]\r\nvidc.XVID=xvidvfw.dll\r\n' >>"$ini"
        fi
    fi
    ;;
*)
    echo "usage: $0 [install PREFIX]" >&2
    exit 2
    ;;
esac
