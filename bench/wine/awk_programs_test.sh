#!/bin/bash
# The awk programs scripts/bench-wine.sh puts its figures through, each
# against a table of inputs and the exact lines it must print.
set -u
here=$(dirname "$0")
failures=0

# check PROGRAM NAME INPUT EXPECTED [STATUS]: INPUT and EXPECTED as printf %b takes them.
check() {
    local program=$1 name=$2 input=$3 expected=$4 status=${5:-0} got code
    got=$(printf '%b' "$input" | awk -f "$here/$program.awk" 2>/dev/null)
    code=$?
    if [ "$got" != "$(printf '%b' "$expected")" ] || [ "$code" -ne "$status" ]; then
        printf 'FAIL %s: %s\n  input:    %q\n  expected: %q (status %d)\n  got:      %q (status %d)\n' \
            "$program" "$name" "$input" "$expected" "$status" "$got" "$code"
        failures=$((failures + 1))
    fi
}

check median_min_max "one run" 'a 5\n' 'a 5 5 5 1'
check median_min_max "three runs, out of order" 'a 7\na 3\na 5\n' 'a 5 3 7 3'
check median_min_max "even count: mean of the middle two" 'a 4\na 1\na 2\na 10\n' 'a 3 1 10 4'
check median_min_max "equal values" 'a 2\na 2\na 2\n' 'a 2 2 2 3'
check median_min_max "decimals, negatives, exponents" 'x -1.5\nx 2.25e3\nx 0.001\n' \
    'x 0.001 -1.5 2250 3'
check median_min_max "keys apart, in the order they first came" \
    'b 1\na 9\nb 3\na 8\nb 2\na 7\n' 'b 2 1 3 3\na 8 7 9 3'
check median_min_max "empty lines skipped" '\na 1\n\na 3\n' 'a 2 1 3 2'
check median_min_max "not a number" 'a 1\na fast\n' '' 1
check median_min_max "a missing value" 'a 1\nb\n' '' 1
check median_min_max "nothing" '' ''

# Trace lines as Wine 8 writes them with +pid,+heap,+debugstr.
alloc() { printf '%s:%s:trace:heap:RtlAllocateHeap handle 00890000, flags 0x8, size %s, return 012534E8, status 0.\\n' "$@"; }
realloc() { printf '%s:%s:trace:heap:RtlReAllocateHeap handle 00890000, flags 0, ptr 01253490, size %s, return 01253490, status 0.\\n' "$@"; }
heap_free() { printf '%s:%s:trace:heap:RtlFreeHeap handle 00890000, flags 0, ptr 012534E8, return 1, status 0.\\n' "$@"; }
received() { printf '%s:%s:trace:winsock:WS2_recv_base status %s.\\n' "$@"; }
say() { printf '%s:%s:warn:debugstr:OutputDebugStringA "%s\\\\n"\\n' "$@"; }

filter_trace="$(say 0100 0110 'Begin register to server...')$(alloc 0100 0110 0x80)\
$(alloc 0100 0120 0x10)$(say 0100 0104 'lux5bench-allocations begin video=0120 audio=0130')\
$(alloc 0100 0110 0x1c)$(heap_free 0100 0110)$(alloc 0100 0110 0x1c)$(realloc 0100 0110 0x8)\
$(received 0100 0110 0)$(alloc 0100 0130 0x40)$(alloc 0100 0104 0x20)$(alloc 0200 0210 0x1c)\
$(received 0200 0210 0)$(heap_free 0100 0120)$(received 0100 0110 c00000b5)$(received 0100 0110 0)\
$(say 0200 0210 'lux5bench-allocations end')$(say 0100 0104 'lux5bench-allocations end')\
$(alloc 0100 0110 0x1c)$(received 0100 0110 0)$(alloc 0100 0120 0x10)"
check count_allocations "the filter's threads; frees, failed receives, other processes and outside the window not counted" \
    "$filter_trace" \
    'datagrams 2\nreceiver 0110 3 1.5000 0x1c*2 0x8*1\nvideo 0120 0 0.0000\naudio 0130 1 0.5000 0x40*1\nother - 1 0.5000 0x20*1'
bare_trace="$(alloc 0300 0304 0x80)$(say 0300 0304 'lux5bench-allocations begin loop=0304')\
$(alloc 0300 0308 0x30)$(alloc 0300 0308 0x30)$(alloc 0300 0308 0x10)$(alloc 0300 0308 0x30)\
$(alloc 0300 0308 0x10)$(alloc 0300 0308 0x20)$(alloc 0300 0308 0x08)$(received 0300 0304 0)\
$(received 0300 0304 0)$(received 0300 0304 0)$(received 0300 0304 0)\
$(say 0300 0304 'lux5bench-allocations end')"
check count_allocations "no receiver; the three commonest sizes" "$bare_trace" \
    'datagrams 4\nloop 0304 0 0.0000\nother - 7 1.7500 0x30*3 0x10*2 0x08*1'
check count_allocations "no end" "$(say 0300 0304 'lux5bench-allocations begin loop=0304')" '' 1
check count_allocations "an end of another process" \
    "$(say 0300 0304 'lux5bench-allocations begin loop=0304')$(received 0300 0304 0)$(say 0400 0404 'lux5bench-allocations end')" \
    '' 1
check count_allocations "no datagrams" \
    "$(say 0300 0304 'lux5bench-allocations begin loop=0304')$(received 0300 0304 c00000b5)$(say 0300 0304 'lux5bench-allocations end')" \
    '' 1

if [ "$failures" -ne 0 ]; then
    echo "awk_programs_test: $failures case(s) failed"
    exit 1
fi
echo "awk_programs_test: all cases passed"
