#!/bin/sh
# check_module_tables.sh OBJDUMP MODULE BITS
# The shipped module as the build made it: a PE of the build's kind (BITS 32:
# PE32 for i386, 64: PE32+ for x86-64) that exports exactly
# the five entry points, by name, and imports nothing but system DLLs (the C
# and C++ runtimes are linked in). Read with objdump, not loaded.
set -u
objdump=$1
module=$2
bits=$3
failed=0

fail() {
    echo "FAILED: $*" >&2
    failed=1
}

headers=$("$objdump" -p "$module") || { echo "FAILED: objdump could not read $module" >&2; exit 1; }

case $bits in
32) format=pei-i386 ;;
64) format=pei-x86-64 ;;
*) echo "FAILED: BITS is 32 or 64, not $bits" >&2; exit 1 ;;
esac
"$objdump" -f "$module" | grep -q "file format $format\$" || fail "not a $bits-bit PE image"

# The names of the export table, one a line, sorted.
exports=$(printf '%s\n' "$headers" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' | LC_ALL=C sort)
expected=$(printf '%s\n' DllCanUnloadNow DllGetClassObject DllMain DllRegisterServer \
    DllUnregisterServer)
[ "$exports" = "$expected" ] || fail "exports are [$(echo $exports)], not [$(echo $expected)]"

# Every exported address has a name: no export by ordinal alone.
counts=$(printf '%s\n' "$headers" | sed -n '/^Number in:/,/^Table Addresses/p')
functions=$(printf '%s\n' "$counts" | sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*//p')
names=$(printf '%s\n' "$counts" | sed -n 's/^[[:space:]]*\[Name Pointer\/Ordinal\] Table[[:space:]]*//p')
[ -n "$functions" ] && [ "$functions" = "$names" ] ||
    fail "$functions exported addresses, $names names"

imports=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$imports" ] || fail "no import table"
for dll in $imports; do
    case $dll in
    advapi32.dll | comctl32.dll | gdi32.dll | kernel32.dll | msvcrt.dll | ole32.dll | \
        oleaut32.dll | user32.dll | version.dll | ws2_32.dll) ;;
    *) fail "imports $dll, which is not a system DLL" ;;
    esac
done

if [ $failed -eq 0 ]; then
    echo "exports: $(echo $exports)"
    echo "imports: $(echo $imports)"
fi
exit $failed
