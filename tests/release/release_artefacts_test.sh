#!/bin/bash
# release_artefacts_test.sh BUILD32 BUILD64: scripts/package.sh run twice on
# the same two builds, a few seconds apart and under another umask, gives the
# same zip and debug zip byte for byte; the zip holds the files a release
# holds, each stamped with SOURCE_DATE_EPOCH; its programs are stripped and
# name their debug file, whose checksum the debug zip's file matches, and a
# module beside its debug file gives an address's function and source line.
# Prints a line per check; stops at the first failure with a non-zero exit.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD32 BUILD64" >&2
    exit 2
fi
build32=$(realpath "$1")
build64=$(realpath "$2")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d "$build32/release-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$source_dir/tests/support/checks.sh"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build32/CMakeCache.txt")
archive=luX5NetSource-$version.zip
debug_archive=luX5NetSource-$version-debug.zip
epoch=1700000000

# package DIST: a package of the two builds into DIST, quietly.
package() { "$source_dir/scripts/package.sh" "$build32" "$build64" "$1" >/dev/null; }
package_under_umask() { (umask 077 && package "$1"); }
package_at_epoch() { SOURCE_DATE_EPOCH=$epoch package "$1"; }

check "first package" package "$work/first"
# Zip keeps times in steps of two seconds: the second run must fall in
# another step to show that the files' own times do not reach the zip.
sleep 2
check "second package, under another umask" package_under_umask "$work/second"
for name in "$archive" "$debug_archive"; do
    check "$name the same byte for byte" cmp "$work/first/$name" "$work/second/$name"
done

check "package with SOURCE_DATE_EPOCH=$epoch" package_at_epoch "$work/epoch"

programs="tools/x64/lux5rec.exe
tools/x86/lux5rec.exe
x64/luX5NetSource.ax
x86/luX5NetSource.ax"
want_entries="CHANGELOG.md
INSTALL.txt
LICENSE.txt
SHA256SUMS
THIRD-PARTY-NOTICES.txt
$programs"
check "the zip's entries, in name order" \
    test "$(zipinfo -1 "$work/epoch/$archive")" = "$want_entries"
check "the debug zip's entries, in name order" \
    test "$(zipinfo -1 "$work/epoch/$debug_archive")" = "$(sed 's/$/.debug/' <<<"$programs")"
# zipinfo -T gives each entry's time as yyyymmdd.hhmmss.
want_time=$(TZ=UTC date -d @$epoch +%Y%m%d.%H%M%S)
for name in "$archive" "$debug_archive"; do
    check "every entry of $name stamped $want_time" \
        test "$(zipinfo -T "$work/epoch/$name" | awk '/^-/ { print $7 }' | sort -u)" = "$want_time"
done

release=$work/release
debug=$work/debug
unzip -q "$work/epoch/$archive" -d "$release"
unzip -q "$work/epoch/$debug_archive" -d "$debug"
check "the zip's SHA256SUMS hold" bash -c "cd '$release' && sha256sum --quiet -c SHA256SUMS"
check "LICENSE.txt is LICENSE with Windows line ends" \
    cmp "$release/LICENSE.txt" <(sed 's/$/\r/' "$source_dir/LICENSE")
check "THIRD-PARTY-NOTICES.txt is THIRD-PARTY-NOTICES with Windows line ends" \
    cmp "$release/THIRD-PARTY-NOTICES.txt" <(sed 's/$/\r/' "$source_dir/THIRD-PARTY-NOTICES")

# has_section FILE SECTION
has_section() { x86_64-w64-mingw32-objdump -h "$1" | awk '{ print $2 }' | grep -qx -- "$2"; }
# The name and the CRC-32 a .gnu_debuglink section holds, as "name crc": the
# name, NUL-padded to four bytes, then the CRC in little-endian order.
debug_link() {
    x86_64-w64-mingw32-objdump -s -j .gnu_debuglink "$1" | python3 -c '
import sys
# Each line: the address, four groups of four bytes in 35 columns, the text.
data = bytes.fromhex("".join(line.split(None, 1)[1][:35].replace(" ", "")
                             for line in sys.stdin if line.startswith(" ")))
name = data[:data.index(b"\0")]
crc = int.from_bytes(data[(len(name) + 4) // 4 * 4:][:4], "little")
print(name.decode(), "%08x" % crc)'
}
crc32() { python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$1"; }

while read -r program; do
    check "$program carries no debug information" \
        bash -c "! x86_64-w64-mingw32-objdump -h '$release/$program' | grep -q ' \.debug_'"
    check "$program links $(basename "$program").debug" \
        test "$(debug_link "$release/$program")" = \
        "$(basename "$program").debug $(crc32 "$debug/$program.debug")"
    check "$program.debug holds its debug information" has_section "$debug/$program.debug" \
        .debug_info
done <<<"$programs"

# What a crash report needs: an address in a stripped module, with its debug
# file beside it, read back as a function and a source line.
for kind in x86 x64; do
    [ $kind = x86 ] && tools=i686-w64-mingw32 || tools=x86_64-w64-mingw32
    cp "$debug/$kind/luX5NetSource.ax.debug" "$release/$kind/"
    address=$($tools-nm "$debug/$kind/luX5NetSource.ax.debug" |
        awk '!found && $2 == "T" && $3 ~ /^_?DllGetClassObject(@12)?$/ { print $1; found = 1 }')
    check "$kind module beside its debug file: 0x$address is DllGetClassObject in class_factory.cpp" \
        bash -c "$tools-addr2line -f -e '$release/$kind/luX5NetSource.ax' 0x$address | tr '\n' ' ' |
            grep -q '^DllGetClassObject[@0-9]* .*/framework/class_factory.cpp:[0-9]'"
done
echo "release_artefacts_test: all checks passed"
