# Sourced by the scripts that record the demo clip over a link of their own
# (network-figures.sh, netns-link.sh). Run from the repository's top.
#
# build_network_programs LOG: builds the reference server and the relay
# optimised (build/netfig-native), the filter and the recorder
# (build/netfig-windows), makes the demo clip and a Wine prefix to copy, one
# caller at a time; the build's output in LOG, shown when it fails.
# network_programs: sets the paths below without building.
# copy_wine_prefix DIR: DIR becomes a fresh prefix like the template.

netfig_dir=$PWD/build/netfig

network_programs() {
    server=$PWD/build/netfig-native/tools/server/lux5server
    relay=$PWD/build/netfig-native/tests/support/relay/lux5relay
    recorder=$PWD/build/netfig-windows/tools/recorder/lux5rec.exe
    filter=$PWD/build/netfig-windows/module/luX5NetSource.ax
    clip=$netfig_dir/clip.avi
    prefix_template=$netfig_dir/prefix-template
}

build_network_programs() {
    local log=$1
    network_programs
    mkdir -p "$netfig_dir"
    if ! (
        flock 9
        scripts/setup.sh &&
            cmake --preset bench -B build/netfig-native &&
            cmake --build build/netfig-native --target lux5server lux5relay &&
            cmake --preset windows -B build/netfig-windows &&
            cmake --build build/netfig-windows --target lux5_module lux5rec &&
            { [ -s "$clip" ] || scripts/make_clip.sh "$clip" 10; } &&
            cmake/wine-prefix.sh start "$prefix_template" &&
            cmake/wine-prefix.sh stop "$prefix_template"
    ) 9>"$netfig_dir/build.lock" >"$log" 2>&1; then
        cat "$log" >&2
        echo "building the programs failed" >&2
        return 1
    fi
}

# The system's modules are hard-linked, the rest copied: Wine writes into
# the registry files in place, but into these only when it brings a prefix
# up to a new Wine, which a template made by this Wine never needs. A copy
# takes a fraction of a second and some 30 MB.
copy_wine_prefix() {
    local dir=$1 windows=drive_c/windows part
    rm -rf "$dir"
    mkdir -p "$dir"
    tar -C "$prefix_template" --exclude="./$windows/system32" --exclude="./$windows/syswow64" \
        --exclude="./$windows/winsxs" -cf - . | tar -C "$dir" -xf -
    for part in system32 syswow64 winsxs; do
        cp -al "$prefix_template/$windows/$part" "$dir/$windows/"
    done
}
