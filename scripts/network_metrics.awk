# network_metrics.awk -v deadline=SECONDS CLIP_PACKETS FRAMES
# What a recording of a live clip was worth. CLIP_PACKETS: the clip's
# packets in order, "stream,size,CRC32:hash" as ffprobe lists them; FRAMES:
# the recorder's --frames lines, arrivals in seconds from the address load,
# of the clip served once or in a loop (what follows its first pass is left
# out).
# Prints "share freeze in_order":
#   share     the clip's frames that arrived by deadline, of all its frames
#   freeze    the longest time without a new picture between the first one
#             and the deadline (or the clip's last picture, if it came by then)
#   in_order  yes when each stream's samples are the clip's first ones, in
#             order, each once; no otherwise
BEGIN {
    FS = ","
    in_order = "yes"
}

FNR == NR {
    hash = $3
    sub(/^[^:]*:/, "", hash)
    clip_count[$1]++
    clip_size[$1, clip_count[$1]] = $2
    clip_hash[$1, clip_count[$1]] = tolower(hash)
    clip_frames++
    next
}

function field(name,    rest) {
    if (!match($0, "\"" name "\":\"?[^,\"}]*"))
        return ""
    rest = substr($0, RSTART + length(name) + 3, RLENGTH - length(name) - 3)
    sub(/^"/, "", rest)
    return rest
}

{
    stream = field("stream")
    n = ++got[stream]
    if (n > clip_count[stream])
        next # the loop's next pass
    if (clip_size[stream, n] != field("size") || clip_hash[stream, n] != field("crc32"))
        in_order = "no"
    arrival = field("arrival") + 0
    if (arrival > deadline)
        next
    within++
    if (stream == "video")
        pictures[++picture_count] = arrival
}

END {
    share = clip_frames ? within / clip_frames : 0
    freeze = deadline
    if (picture_count > 0) {
        end = picture_count == clip_count["video"] ? pictures[picture_count] : deadline
        freeze = end - pictures[picture_count]
        for (i = 2; i <= picture_count; i++)
            if (pictures[i] - pictures[i - 1] > freeze)
                freeze = pictures[i] - pictures[i - 1]
    }
    printf "%.2f %.2f %s\n", share, freeze, in_order
}
