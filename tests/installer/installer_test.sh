#!/bin/bash
# installer_test.sh DIST BUILD32 BUILD64: the installer in DIST (made by
# scripts/package.sh from BUILD32 and BUILD64) under Wine, in a WoW64 prefix of
# its own: silent install and uninstall, a 32-bit and a 64-bit player finding
# the installed filter, the recorders and the licence files installed and
# removed again, other programs' entries kept, installing over an older
# version and over the same one, an install made after a removal was started
# kept, and a registration that fails undone.
# Prints a line per check; stops at the first failure with a non-zero exit.
#
# Running without administrator rights is not tested: under Wine every user is
# an administrator, so the installer's own check cannot be made to refuse.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 DIST BUILD32 BUILD64" >&2
    exit 2
fi
dist=$(realpath "$1")
build32=$(realpath "$2")
build64=$(realpath "$3")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build32/CMakeCache.txt")
setup=$dist/luX5NetSource-$version-setup.exe
archive=$dist/luX5NetSource-$version.zip
for file in "$setup" "$archive"; do
    [ -f "$file" ] || {
        echo "FAIL: no $file" >&2
        exit 1
    }
done
probe32=$build32/tests/kinds/filter_probe.exe
probe64=$build64/tests/kinds/filter_probe.exe

filter_clsid='{5E71C0D2-8A34-4F19-B6C2-27D9E04A1B83}'
page_clsid='{A94F2E61-3C0B-47D5-9E18-6B2F70C4D935}'
status_page_clsid='{B39170B9-B31F-4734-935E-4DCB2EF99964}'
# The framework's default filter category, where the mapper keeps the filter.
mapper_entry="HKCR\\CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\$filter_clsid"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\luX5NetSource'
install_dir='C:\Program Files\luX5NetSource'
# An older installation somewhere else, which an upgrade must remove.
old_install_dir='C:\OldPlace\luX5NetSource'

work=$(mktemp -d "$(dirname "$dist")/installer-test.XXXXXX")
set -a
. "$source_dir/cmake/wine.env"
set +a
export WINEPREFIX=$work/prefix
finish() {
    "$source_dir/cmake/wine-prefix.sh" stop "$WINEPREFIX"
    rm -rf "$work"
}
trap finish EXIT

# The release's files as the zip holds them: what the installer must install.
release=$work/release
unzip -q "$archive" -d "$release"

source "$source_dir/tests/support/checks.sh"

unix_path() { winepath -u "$1" 2>/dev/null; }

# reg_value KEY NAME VIEW: the data of a value ("" for the default), or fails.
reg_value() {
    local name_switch=(/v "$2")
    [ -n "$2" ] || name_switch=(/ve)
    wine reg query "$1" "${name_switch[@]}" /reg:"$3" 2>/dev/null | tr -d '\r' |
        sed -n 's/^    .*    REG_[A-Z_]*    //p; s/^    .*    REG_[A-Z_]*$//p' | grep -m1 '' ||
        return 1
}
reg_key_exists() { wine reg query "$1" /reg:"$2" >/dev/null 2>&1; }
no_key_in_either_view() { ! reg_key_exists "$1" 32 && ! reg_key_exists "$1" 64; }

# The FILEVERSION of a module's fixed version information, as a.b.c.d.
file_version() {
    local offset
    offset=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$1" | head -1 | cut -d: -f1)
    [ -n "$offset" ] || return 1
    # dwFileVersionMS and LS after the signature and the struct version,
    # read as 16-bit words: minor, major, build, patch.
    od -An -tu2 -j $((offset + 8)) -N 8 "$1" | awk '{ print $2 "." $1 "." $4 "." $3 }'
}

# run_installer SETUP [ARGS...]: the installer's exit code. Wine waits for the
# installer process; NSIS installers start no second one.
run_installer() {
    local rc=0
    wine "$@" >>"$work/wine.log" 2>&1 || rc=$?
    return $rc
}

# run_command_line LINE: runs LINE as the system's command prompt reads it,
# from a batch file: passed as an argument, Wine would quote it once more.
run_command_line() {
    local batch='C:\installer-test.bat'
    printf '@%s\r\nexit /b %%errorlevel%%\r\n' "$1" >"$(unix_path "$batch")"
    wine cmd /c "$batch" >>"$work/wine.log" 2>&1
}

# Runs the uninstaller of the installation in DIR and waits for it. NSIS's
# uninstaller copies itself to the temporary folder, starts the copy and
# returns at once; doing that step here, with the copy told the folder
# through "_?=" (last and unquoted), keeps the exit code. This copy is newer
# than the uninstaller; copy_uninstaller's keeps its time, as NSIS's does.
uninstaller_copy='C:\uninstaller-copy.exe'
run_uninstaller() {
    cp "$(unix_path "$1\\uninstall.exe")" "$(unix_path "$uninstaller_copy")" || return 1
    run_uninstaller_copy "$1"
}
copy_uninstaller() {
    cp -p "$(unix_path "$1\\uninstall.exe")" "$(unix_path "$uninstaller_copy")"
}
# run_uninstaller_copy DIR: runs the copy for DIR; its exit code.
run_uninstaller_copy() {
    local rc=0
    run_command_line "$uninstaller_copy /S _?=$1" || rc=$?
    rm -f "$(unix_path "$uninstaller_copy")"
    return $rc
}

# Runs the QuietUninstallString of the Add/Remove entry as the system would,
# then waits (bounded) for the uninstaller's copy to have removed everything.
run_quiet_uninstall_string() {
    local command
    command=$(reg_value "$uninstall_key" QuietUninstallString 64) || return 1
    run_command_line "$command" || return 1
    for _ in $(seq 100); do
        if ! reg_key_exists "$uninstall_key" 64 && [ ! -e "$(unix_path "$install_dir")" ]; then
            return 0
        fi
        sleep 0.2
    done
    return 1
}

# The test's own hold of the setup mutex (hold_setup_mutex.c), a coprocess.
start_holding_setup_mutex() {
    coproc holder { wine "$hold_setup_mutex" 2>>"$work/wine.log"; }
}
# holder_says LINE: waits (bounded) for the holder to print LINE.
holder_says() {
    local line
    while read -r -t 60 line <&"${holder[0]}"; do
        [ "${line%$'\r'}" != "$1" ] || return 0
    done
    return 1
}
release_setup_mutex() { echo release >&"${holder[1]}"; }

# wait_bounded PID: waits up to 60 s for a job of this shell; its exit code.
wait_bounded() {
    for _ in $(seq 300); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.2
    done
    kill -0 "$1" 2>/dev/null && return 124
    wait "$1"
}

# run_probe KIND: the probe's exit code; its lines in $work/probeKIND.out.
run_probe() {
    local probe=probe$1 rc=0
    wine "${!probe}" >"$work/probe$1.out" 2>>"$work/wine.log" || rc=$?
    tr -d '\r' <"$work/probe$1.out" >"$work/probe$1.lines"
    return $rc
}
probe_field() { sed -n "s/^$2=//p" "$work/probe$1.lines"; }

# --- Checks of a state, each a group of one line per check ------------------

check_installed() {
    local want_version=$1
    for kind in x86 x64; do
        local file
        file=$(unix_path "$install_dir\\$kind\\luX5NetSource.ax")
        check "$kind module installed in $install_dir\\$kind" test -f "$file"
        check "$kind module has version $want_version" \
            test "$(file_version "$file")" = "$want_version"
    done
    # The zip's files, stripped as the release ships them.
    local file
    for file in x86/luX5NetSource.ax x64/luX5NetSource.ax tools/x86/lux5rec.exe \
        tools/x64/lux5rec.exe LICENSE.txt THIRD-PARTY-NOTICES.txt; do
        check "installed $file is the zip's" \
            cmp -s "$(unix_path "$install_dir\\${file//\//\\}")" "$release/$file"
    done
    for kind in x86 x64; do
        local recorder="$install_dir\\tools\\$kind\\lux5rec.exe"
        check "installed $kind recorder says its version" \
            test "$(wine "$recorder" --version 2>>"$work/wine.log" | tr -d '\r')" = \
            "lux5rec $want_version"
    done
    check "uninstaller in $install_dir" test -f "$(unix_path "$install_dir\\uninstall.exe")"
    # The pages registered by each kind, beside the filter the probes find.
    for view in 32 64; do
        for clsid in "$page_clsid" "$status_page_clsid"; do
            check "page class $clsid in the $view-bit view" \
                reg_key_exists "HKCR\\CLSID\\$clsid\\InprocServer32" $view
        done
    done
    check "nothing in Program Files (x86)" \
        test ! -e "$(unix_path 'C:\Program Files (x86)\luX5NetSource')"
    check_uninstall_entry "$want_version"
}

check_uninstall_entry() {
    local want_version=$1 quoted_uninstaller="\"$install_dir\\uninstall.exe\""
    local name want
    while IFS='|' read -r name want; do
        check "Add/Remove entry: $name = $want" \
            test "$(reg_value "$uninstall_key" "$name" 64)" = "$want"
    done <<EOF
DisplayName|luX5NetSource
DisplayVersion|$want_version
Publisher|luX5NetSource project
UninstallString|$quoted_uninstaller
QuietUninstallString|$quoted_uninstaller /S
InstallLocation|$install_dir
NoModify|0x1
NoRepair|0x1
EOF
    local size
    size=$(reg_value "$uninstall_key" EstimatedSize 64 || echo 0)
    # In KiB: the modules and the recorders together are megabytes.
    check "Add/Remove entry: EstimatedSize $((size)) KiB" test $((size)) -gt 1000
    check "one Add/Remove entry (none in the 32-bit view)" \
        test "$(wine reg query "$uninstall_key" /reg:32 2>/dev/null | tr -d '\r' |
            grep -c DisplayName)" = 0
}

check_probes_work() {
    for kind in 32 64; do
        local folder=x86
        [ $kind = 32 ] || folder=x64
        check "$kind-bit probe creates and maps the filter" run_probe $kind
        check "$kind-bit probe is $kind-bit" test "$(probe_field $kind kind)" = $kind
        check "$kind-bit probe loaded $install_dir\\$folder\\luX5NetSource.ax" \
            test "$(probe_field $kind module | tr '[:upper:]' '[:lower:]')" = \
            "$(echo "$install_dir\\$folder\\luX5NetSource.ax" | tr '[:upper:]' '[:lower:]')"
        # What a player's graph manager reads for an address and for a file.
        check "$kind-bit player finds the filter for LUX5://" \
            test "$(probe_field $kind protocol)" = "$filter_clsid"
        check "$kind-bit player finds the filter for .lux5" \
            test "$(probe_field $kind extension)" = "$filter_clsid"
    done
}

check_nothing_left() {
    check "no install folder" test ! -e "$(unix_path "$install_dir")"
    check "no old install folder" test ! -e "$(unix_path "$old_install_dir")"
    check "no Add/Remove entry" no_key_in_either_view "$uninstall_key"
    check "no filter class key" no_key_in_either_view "HKCR\\CLSID\\$filter_clsid"
    check "no property page class key" no_key_in_either_view "HKCR\\CLSID\\$page_clsid"
    check "no status page class key" no_key_in_either_view "HKCR\\CLSID\\$status_page_clsid"
    check "no filter mapper entry" no_key_in_either_view "$mapper_entry"
    for kind in 32 64; do
        run_probe $kind && fail "$kind-bit probe still finds the filter"
        check "$kind-bit probe: class not registered" \
            test "$(probe_field $kind create)" = 0x80040154
        check "$kind-bit player finds no source for LUX5://" \
            test -z "$(probe_field $kind protocol)"
        check "$kind-bit player finds no source for .lux5" \
            test -z "$(probe_field $kind extension)"
    done
    check_others_entries
}

# Entries of other programs under our protocol and extension keys.
others_entries=(
    'HKCR\lux5|URL Protocol|'
    'HKCR\lux5\shell\open\command||other-player.exe "%1"'
    'HKCR\Media Type\Extensions\.lux5|Other Player|kept'
    'HKCR\Media Type\Extensions\.lux5\OtherPlayer|Owner|other-player'
)
write_others_entries() {
    local entry key name data view
    for entry in "${others_entries[@]}"; do
        IFS='|' read -r key name data <<<"$entry"
        for view in 32 64; do
            if [ -n "$name" ]; then
                wine reg add "$key" /v "$name" /d "$data" /f /reg:$view >/dev/null 2>&1
            else
                wine reg add "$key" /ve /d "$data" /f /reg:$view >/dev/null 2>&1
            fi
        done
    done
}
check_others_entries() {
    local entry key name data view
    for entry in "${others_entries[@]}"; do
        IFS='|' read -r key name data <<<"$entry"
        for view in 32 64; do
            local found
            found=$(reg_value "$key" "$name" $view) || fail "other program's $key [$name] gone ($view-bit view)"
            [ "$found" = "$data" ] || fail "other program's $key [$name] is '$found' ($view-bit view)"
        done
    done
    pass "other programs' entries under lux5 and .lux5 kept, both views"
}

# Each module registered by its own kind's regsvr32, started directly: two
# regsvr32 processes, the 32-bit one (syswow64) loading x86\, the 64-bit one
# (system32) loading x64\. Read from the loader's trace of an install.
check_regsvr32_kinds() {
    local loads
    loads=$(tr -d '\r' <"$1" | awk -F: '
        /Loaded L".*regsvr32\.exe"/ { kind[$1] = ($0 ~ /syswow64/) ? 32 : 64; runs++ }
        /Loaded L".*x86.*luX5NetSource\.ax"/ { print "x86 by " kind[$1] }
        /Loaded L".*x64.*luX5NetSource\.ax"/ { print "x64 by " kind[$1] }
        END { print runs " runs" }' | tr '\n' ' ')
    check "each module registered by its own kind's regsvr32 ($loads)" \
        test "$loads" = "x86 by 32 x64 by 64 2 runs "
}

# --- Set-up -----------------------------------------------------------------

"$source_dir/cmake/wine-prefix.sh" start "$WINEPREFIX"
pass "fresh WoW64 prefix"

volatile_key=$work/volatile_key.exe
x86_64-w64-mingw32-gcc-posix -O2 -Wall -Wextra -Werror -static \
    -o "$volatile_key" "$source_dir/tests/installer/volatile_key.c"
hold_setup_mutex=$work/hold_setup_mutex.exe
x86_64-w64-mingw32-gcc-posix -O2 -Wall -Wextra -Werror -static \
    -o "$hold_setup_mutex" "$source_dir/tests/installer/hold_setup_mutex.c" -lntdll
old_version=0.9.0.0
old_setup=$work/luX5NetSource-$old_version-setup.exe
makensis -V1 -DVERSION=$old_version -DPUBLISHER="luX5NetSource project" \
    -DCOPYRIGHT="old copyright" -DRELEASE_DIR="$release" -DOUTFILE="$old_setup" \
    "$source_dir/installer/luX5NetSource.nsi" >"$work/makensis.log" ||
    fail "older installer: $(cat "$work/makensis.log")"
pass "older installer ($old_version) built"

check "installer has version $version" test "$(file_version "$setup")" = "$version"

write_others_entries
check_others_entries

# --- Silent install and uninstall ---------------------------------------------

rc=0
WINEDEBUG=+loaddll wine "$setup" /S >/dev/null 2>"$work/install-trace.log" || rc=$?
check "silent install exits 0 (got $rc)" test $rc = 0
check_regsvr32_kinds "$work/install-trace.log"
check_installed "$version"
check_probes_work

rc=0
run_uninstaller "$install_dir" || rc=$?
check "silent uninstall exits 0 (got $rc)" test $rc = 0
check_nothing_left

# --- Over an older version, elsewhere ------------------------------------------

check "older version installs to $old_install_dir" \
    run_installer "$old_setup" /S "/D=$old_install_dir"
check "older version's entry" test "$(reg_value "$uninstall_key" DisplayVersion 64)" = $old_version
check "older version registered there" \
    test "$(reg_value "HKCR\\CLSID\\$filter_clsid\\InprocServer32" "" 64)" = \
    "$old_install_dir\\x64\\luX5NetSource.ax"
check "current version installs over it" run_installer "$setup" /S
check "older installation removed" test ! -e "$(unix_path "$old_install_dir")"
check_installed "$version"
check_probes_work
check "uninstall through QuietUninstallString" run_quiet_uninstall_string
check_nothing_left

# --- The same version twice -----------------------------------------------------

check "first install" run_installer "$setup" /S
check "same version again" run_installer "$setup" /S
check_installed "$version"
check_probes_work
check "uninstall" run_uninstaller "$install_dir"
check_nothing_left

# --- An install right after an uninstall started by hand -----------------------

# The uninstaller returns at once and removes in a copy of itself; the
# installer started next waits for that copy instead of racing it.
check "install before a hand-started uninstall" run_installer "$setup" /S
check "hand-started uninstall returns" run_command_line "\"$install_dir\\uninstall.exe\" /S"
check "install right after it" run_installer "$setup" /S
check_installed "$version"
check_probes_work
check "uninstall after the race" run_uninstaller "$install_dir"
check_nothing_left

# --- An install made after a removal was started -----------------------------------

# The race above in the order that loses the install: the installer takes the
# mutex before the uninstaller's copy. The copy is made as NSIS makes it, then
# an install runs, and only then the copy: it must leave that install.
check "install before the removal" run_installer "$setup" /S
check "removal's copy made" copy_uninstaller "$install_dir"
check "install again before the copy runs" run_installer "$setup" /S
rc=0
run_uninstaller_copy "$install_dir" || rc=$?
check "the copy removes nothing and exits 3 (got $rc)" test $rc = 3
check_installed "$version"
check_probes_work

# The copy must look at the installation once it holds the mutex, not before:
# here it waits behind the test's hold while the uninstaller is written anew,
# as the install that gets the mutex first writes it.
check "removal's copy made again" copy_uninstaller "$install_dir"
start_holding_setup_mutex
check "the test holds the setup mutex" holder_says held
run_uninstaller_copy "$install_dir" &
removal=$!
check "the copy waits for the setup mutex" holder_says "waited on"
touch "$(unix_path "$install_dir\\uninstall.exe")"
release_setup_mutex
check "the test let the mutex go" holder_says released
rc=0
wait_bounded $removal || rc=$?
check "the waiting copy removes nothing and exits 3 (got $rc)" test $rc = 3
check_installed "$version"
check "uninstall after them" run_uninstaller "$install_dir"
check_nothing_left

# --- A registration that fails, in either kind -------------------------------------

# The page's class key made volatile in one view: the module cannot create
# its non-volatile InprocServer32 below it, so that kind's DllRegisterServer
# fails. With the 64-bit view, the 32-bit kind has been registered already
# and must be undone.
for view in 32 64; do
    check "volatile page class key in the $view-bit view" \
        wine "$volatile_key" $view "CLSID\\$page_clsid"
    rc=0
    run_installer "$setup" /S || rc=$?
    check "install with a failing $view-bit registration exits non-zero (got $rc)" test $rc != 0
    check_nothing_left
done

echo "installer_test: all checks passed"
