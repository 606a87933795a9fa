# count_allocations.awk: heap allocations per datagram, thread by thread, from
# a Wine trace (WINEDEBUG=+pid,+heap,+winsock,+debugstr) of one benchmark run.
# The benchmark marks its window in the debug output:
#   "lux5bench-allocations begin ROLE=TID ..."  the threads to tell apart
#   "lux5bench-allocations end"
# and the filter's receiver names its own thread with its first debug line,
# "Begin register to server...". Every RtlAllocateHeap and RtlReAllocateHeap
# call of the marking process between the marks counts, on the thread that
# made it; every other thread of that process is "other". The datagrams are
# the receives that succeeded in that process between the marks.
# Prints "datagrams N", then "ROLE TID CALLS PER_DATAGRAM [SIZE*CALLS ...]"
# per role (the three commonest sizes), receiver first; status 1 without
# both marks or without a datagram between them.

# Splits a trace line "PID:TID:class:channel:function text" into its parts.
function parse(line) {
    if (split(line, part, ":") < 5)
        return 0
    pid = part[1]
    tid = part[2]
    channel = part[3] ":" part[4]
    function_name = part[5]
    sub(/ .*/, "", function_name)
    return 1
}

# The text of an OutputDebugStringA line, without its quotes and newline.
function debug_text(line) {
    sub(/^[^"]*"/, "", line)
    sub(/(\\n)?"$/, "", line)
    return line
}

# "a*3 b*1": the three commonest sizes of role r.
function sizes(r, text, pick, best, s, k, key) {
    text = ""
    for (pick = 1; pick <= 3; ++pick) {
        best = ""
        for (k in size_calls) {
            split(k, key, SUBSEP)
            if (key[1] != r || (k in shown))
                continue
            if (best == "" || size_calls[k] > size_calls[best] ||
                (size_calls[k] == size_calls[best] && k < best))
                best = k
        }
        if (best == "")
            break
        shown[best] = 1
        split(best, key, SUBSEP)
        text = text " " key[2] "*" size_calls[best]
    }
    return text
}

{
    if (!parse($0))
        next
}

channel == "warn:debugstr" && function_name == "OutputDebugStringA" {
    text = debug_text($0)
    if (text == "Begin register to server...")
        receiver_of[pid] = tid
    if (text ~ /^lux5bench-allocations begin/ && !window) {
        window = 1
        marked_pid = pid
        if (pid in receiver_of) {
            role_of[receiver_of[pid]] = "receiver"
            roles[++role_count] = "receiver"
            tid_of["receiver"] = receiver_of[pid]
        }
        n = split(text, word, " ")
        for (i = 3; i <= n; ++i) {
            split(word[i], pair, "=")
            role_of[pair[2]] = pair[1]
            roles[++role_count] = pair[1]
            tid_of[pair[1]] = pair[2]
        }
    } else if (text == "lux5bench-allocations end" && window == 1 && pid == marked_pid) {
        window = 2
    }
    next
}

window == 1 && pid == marked_pid && channel == "trace:winsock" &&
    function_name == "WS2_recv_base" && $0 ~ / status 0\.$/ {
    ++datagrams
}

window == 1 && pid == marked_pid && channel == "trace:heap" &&
    (function_name == "RtlAllocateHeap" || function_name == "RtlReAllocateHeap") {
    role = (tid in role_of) ? role_of[tid] : "other"
    ++calls[role]
    size = $0
    sub(/.* size /, "", size)
    sub(/,.*/, "", size)
    ++size_calls[role, size]
}

END {
    if (window != 2 || datagrams <= 0) {
        print "count_allocations: the trace holds no complete window of datagrams" > "/dev/stderr"
        exit 1
    }
    roles[++role_count] = "other"
    tid_of["other"] = "-"
    print "datagrams", datagrams
    for (r = 1; r <= role_count; ++r) {
        role = roles[r]
        printf "%s %s %d %.4f%s\n", role, tid_of[role], calls[role], calls[role] / datagrams,
            sizes(role)
    }
}
