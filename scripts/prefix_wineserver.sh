# Sourced by the benchmarks that count the wineserver's CPU.
#
# prefix_wineserver PREFIX: prints the pid of the prefix's wineserver, a
# Linux process: the one named wineserver* whose environment holds that
# WINEPREFIX (it inherits the environment of the script that started it, and
# no other prefix has this path). Returns 1 unless exactly one runs.
prefix_wineserver() {
    local prefix=$1 dir found=()
    for dir in /proc/[0-9]*; do
        case $(cat "$dir/comm" 2>/dev/null) in wineserver*) ;; *) continue ;; esac
        tr '\0' '\n' 2>/dev/null <"$dir/environ" | grep -qxF "WINEPREFIX=$prefix" || continue
        found+=("${dir#/proc/}")
    done
    [ "${#found[@]}" -eq 1 ] && printf '%s\n' "${found[0]}"
}
