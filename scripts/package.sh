#!/bin/bash
# package.sh [BUILD32 BUILD64 [DIST]]: builds the module of both kinds where
# needed (the windows preset into BUILD32, default build/windows; windows64
# into BUILD64, default build/windows64) and writes into DIST (default
# build/dist) the installer luX5NetSource-<version>-setup.exe, the zip
# luX5NetSource-<version>.zip (x86/ and x64/ modules, INSTALL.txt and their
# SHA256SUMS) and SHA256SUMS of those two. The version is the project's, as
# the configured trees have it. Quiet on success but for what it made.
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

# build_module PRESET TREE [CMAKE ARGS...]: configures TREE once, then builds
# the module target (a no-op when it is up to date).
build_module() {
    local preset=$1 tree=$2
    shift 2
    if [ ! -f "$tree/CMakeCache.txt" ]; then
        quietly cmake --preset "$preset" -B "$tree" "$@"
    fi
    quietly cmake --build "$tree" --target lux5_module
}

project_version() {
    sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$1/CMakeCache.txt"
}

build_module windows "$build32"
build_module windows64 "$build64" -DLUX5_WINDOWS32_BUILD="$build32"

version=$(project_version "$build32")
if [ -z "$version" ] || [ "$version" != "$(project_version "$build64")" ]; then
    echo "The two trees disagree on the version: '$version' and '$(project_version "$build64")'" >&2
    exit 1
fi

module32=$build32/module/luX5NetSource.ax
module64=$build64/module/luX5NetSource.ax
setup=luX5NetSource-$version-setup.exe
archive=luX5NetSource-$version.zip
mkdir -p "$dist"

quietly makensis -V2 -DVERSION="$version" -DMODULE32="$module32" -DMODULE64="$module64" \
    -DOUTFILE="$dist/$setup" "$source_dir/installer/luX5NetSource.nsi"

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
    32-bit kind on 32-bit Windows, and adds an entry to Programs and Features
    that removes them again.

By hand
    Copy the folders x86 and x64 to a place of their own, then register each
    kind with its own regsvr32, from a command prompt run as administrator.
    On 64-bit Windows:
        %SystemRoot%\\System32\\regsvr32.exe "C:\\<place>\\x64\\luX5NetSource.ax"
        %SystemRoot%\\SysWOW64\\regsvr32.exe "C:\\<place>\\x86\\luX5NetSource.ax"
    On 32-bit Windows:
        %SystemRoot%\\System32\\regsvr32.exe "C:\\<place>\\x86\\luX5NetSource.ax"
    To remove them, run the same lines with /u before deleting the files.

SHA256SUMS holds the SHA-256 checksums of the two modules.
EOF
}

stage=$work/zip
mkdir -p "$stage/x86" "$stage/x64"
cp "$module32" "$stage/x86/luX5NetSource.ax"
cp "$module64" "$stage/x64/luX5NetSource.ax"
# Windows line ends: the text is read on Windows.
write_install_text | sed 's/$/\r/' >"$stage/INSTALL.txt"
(cd "$stage" && sha256sum x86/luX5NetSource.ax x64/luX5NetSource.ax >SHA256SUMS)
rm -f "$dist/$archive"
(cd "$stage" && quietly zip -q -X "$dist/$archive" INSTALL.txt SHA256SUMS x86/luX5NetSource.ax \
    x64/luX5NetSource.ax)

(cd "$dist" && sha256sum "$setup" "$archive" >SHA256SUMS)

echo "Packaged luX5NetSource $version in $dist:"
printf '  %s\n' "$setup" "$archive" SHA256SUMS
