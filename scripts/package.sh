#!/bin/bash
# package.sh [BUILD32 BUILD64 [DIST]]: builds the module and the recorder of
# both kinds where needed (the windows preset into BUILD32, default
# build/windows; windows64 into BUILD64, default build/windows64) and writes
# into DIST (default build/dist):
#   luX5NetSource-<version>-setup.exe  the installer
#   luX5NetSource-<version>.zip        x86/ and x64/ modules, tools/x86/ and
#                                      tools/x64/ recorders, INSTALL.txt,
#                                      LICENSE.txt, THIRD-PARTY-NOTICES.txt,
#                                      CHANGELOG.md and SHA256SUMS of the
#                                      programs
#   luX5NetSource-<version>-debug.zip  the debug information the shipped
#                                      programs were stripped of, in the same
#                                      folders, for crash reports
#   SHA256SUMS                         of those three
# The version is the project's, as the configured trees have it. The zips
# are the same byte for byte whenever they are made from the same build:
# their entries in name order, with fixed modes and the time of
# SOURCE_DATE_EPOCH (default: the last commit's). Quiet on success but for
# what it made.
set -euo pipefail

if [ $# -ne 0 ] && [ $# -ne 2 ] && [ $# -ne 3 ]; then
    echo "usage: $0 [BUILD32 BUILD64 [DIST]]" >&2
    exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# Given paths are the caller's; the defaults are the checkout's.
build32=$(realpath -m "${1:-$source_dir/build/windows}")
build64=$(realpath -m "${2:-$source_dir/build/windows64}")
dist=$(realpath -m "${3:-$source_dir/build/dist}")
cd "$source_dir"

scripts/setup.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a step with its output kept aside, shown only when it fails.
quietly() {
    if ! "$@" >"$work/step.log" 2>&1; then
        echo "Failed: $*" >&2
        cat "$work/step.log" >&2
        exit 1
    fi
}

# build_shipped PRESET TREE [CMAKE ARGS...]: configures TREE once, then builds
# the module and the recorder (a no-op when they are up to date).
build_shipped() {
    local preset=$1 tree=$2
    shift 2
    if [ ! -f "$tree/CMakeCache.txt" ]; then
        quietly cmake --preset "$preset" -B "$tree" "$@"
    fi
    quietly cmake --build "$tree" --target lux5_module lux5rec
}

project_version() {
    sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$1/CMakeCache.txt"
}

build_shipped windows "$build32"
build_shipped windows64 "$build64" -DLUX5_WINDOWS32_BUILD="$build32"

version=$(project_version "$build32")
if [ -z "$version" ] || [ "$version" != "$(project_version "$build64")" ]; then
    echo "The two trees disagree on the version: '$version' and '$(project_version "$build64")'" >&2
    exit 1
fi

# The maker and the copyright line, from where the build took them.
version_header_text() {
    sed -n "s/^#define $1 \"\(.*\)\"$/\1/p" "$build32/generated/lux5_version.h"
}
company=$(version_header_text LUX5_COMPANY_NAME)
copyright=$(version_header_text LUX5_COPYRIGHT)

setup=luX5NetSource-$version-setup.exe
archive=luX5NetSource-$version.zip
debug_archive=luX5NetSource-$version-debug.zip
mkdir -p "$dist"

write_install_text() {
    cat <<EOF
luX5NetSource $version

luX5NetSource.ax is a network source filter for the Windows media framework:
an in-process COM server with which any player of that framework opens
LUX5://host:port addresses. It comes in two kinds with the same class ids:

    x86\\luX5NetSource.ax   for 32-bit programs
    x64\\luX5NetSource.ax   for 64-bit programs (64-bit Windows only)

It needs Windows Vista or later: the modules import system functions that
came with Vista.

With the installer
    Run $setup as an administrator; /S installs without
    questions. It installs and registers both kinds on 64-bit Windows and the
    32-bit kind on 32-bit Windows, with their recorders and the licence, and
    adds an entry to Programs and Features that removes them again.

By hand
    Copy the folders x86 and x64 to a place of their own, then register each
    kind with its own regsvr32, from a command prompt run as administrator.
    On 64-bit Windows:
        %SystemRoot%\\System32\\regsvr32.exe "C:\\<place>\\x64\\luX5NetSource.ax"
        %SystemRoot%\\SysWOW64\\regsvr32.exe "C:\\<place>\\x86\\luX5NetSource.ax"
    On 32-bit Windows:
        %SystemRoot%\\System32\\regsvr32.exe "C:\\<place>\\x86\\luX5NetSource.ax"
    To remove them, run the same lines with /u before deleting the files.

The recorder lux5rec.exe, a console program that records what the filter
receives (lux5rec --help says how), comes in both kinds too:

    tools\\x86\\lux5rec.exe   32-bit, uses the 32-bit filter
    tools\\x64\\lux5rec.exe   64-bit, uses the 64-bit filter

SHA256SUMS holds the SHA-256 checksums of the modules and the recorders.
LICENSE.txt is the licence of luX5NetSource, THIRD-PARTY-NOTICES.txt that of
the runtime code the programs contain, CHANGELOG.md what each version changed.
luX5NetSource-$version-debug.zip holds the debug information the programs
were stripped of: a program's .debug file beside it, for a debugger.
EOF
}

# Windows line ends: the texts are read on Windows.
windows_text() { sed 's/$/\r/'; }

# ship KIND FILE NAME: FILE, of the toolchain KIND (i686 or x86_64), into the
# zip's tree as NAME, stripped, and its debug information into the debug
# tree as NAME.debug, which the stripped file names by its base name: the
# debugger looks for it beside the program.
ship() {
    local objcopy=$1-w64-mingw32-objcopy file=$2 name=$3 folder
    folder=$(dirname "$name")
    mkdir -p "$stage/$folder" "$debug_stage/$folder"
    quietly $objcopy --only-keep-debug "$file" "$debug_stage/$name.debug"
    (cd "$debug_stage/$folder" &&
        quietly $objcopy --strip-all --add-gnu-debuglink="$(basename "$name").debug" "$file" \
            "$stage/$name")
}

# make_zip TREE ARCHIVE: the same bytes for the same files, whenever made.
make_zip() {
    local names=$work/names
    (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort >"$names")
    find "$1" -type f -exec chmod 0644 {} + -exec touch -d "@$epoch" {} +
    rm -f "$2"
    (cd "$1" && TZ=UTC quietly zip -q -X -D "$2" -@ <"$names")
}
if [ -z "${SOURCE_DATE_EPOCH:-}" ] &&
    ! SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null); then
    echo "Not a git checkout: set SOURCE_DATE_EPOCH to the release's time" >&2
    exit 1
fi
# objcopy stamps the PE headers it writes with this time too.
export SOURCE_DATE_EPOCH
epoch=$SOURCE_DATE_EPOCH

stage=$work/zip
debug_stage=$work/debug
programs=(x86/luX5NetSource.ax x64/luX5NetSource.ax tools/x86/lux5rec.exe tools/x64/lux5rec.exe)
ship i686 "$build32/module/luX5NetSource.ax" x86/luX5NetSource.ax
ship x86_64 "$build64/module/luX5NetSource.ax" x64/luX5NetSource.ax
ship i686 "$build32/tools/recorder/lux5rec.exe" tools/x86/lux5rec.exe
ship x86_64 "$build64/tools/recorder/lux5rec.exe" tools/x64/lux5rec.exe
write_install_text | windows_text >"$stage/INSTALL.txt"
windows_text <LICENSE >"$stage/LICENSE.txt"
windows_text <THIRD-PARTY-NOTICES >"$stage/THIRD-PARTY-NOTICES.txt"
cp CHANGELOG.md "$stage/CHANGELOG.md"
(cd "$stage" && sha256sum "${programs[@]}" >SHA256SUMS)

quietly makensis -V2 -DVERSION="$version" -DPUBLISHER="$company" -DCOPYRIGHT="$copyright" \
    -DRELEASE_DIR="$stage" -DOUTFILE="$dist/$setup" "$source_dir/installer/luX5NetSource.nsi"
make_zip "$stage" "$dist/$archive"
make_zip "$debug_stage" "$dist/$debug_archive"

(cd "$dist" && sha256sum "$setup" "$archive" "$debug_archive" >SHA256SUMS)

echo "Packaged luX5NetSource $version in $dist:"
printf '  %s\n' "$setup" "$archive" "$debug_archive" SHA256SUMS
