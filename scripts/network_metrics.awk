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
#   in_order  yes when each stream's samples are frames of the clip in its
#             order, each once (some may be missing: a gap given up); no
#             otherwise. A stream's next pass begins after its last frame,
#             or with one of its first frames once nine tenths have passed.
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
    if (done[stream])
        next # the loop's next pass
    size = field("size")
    hash = field("crc32")
    for (n = at[stream] + 1; n <= clip_count[stream]; n++)
        if (clip_size[stream, n] == size && clip_hash[stream, n] == hash)
            break
    if (n > clip_count[stream]) {
        if (at[stream] * 10 >= clip_count[stream] * 9) {
            done[stream] = 1
            next
        }
        in_order = "no"
        next
    }
    at[stream] = n
    if (n == clip_count[stream])
        done[stream] = 1
    arrival = field("arrival") + 0
    if (arrival > deadline)
        next
    within++
    if (stream == "video") {
        pictures[++picture_count] = arrival
        last_picture = n
    }
}

END {
    share = clip_frames ? within / clip_frames : 0
    freeze = deadline
    if (picture_count > 0) {
        end = last_picture == clip_count["video"] ? pictures[picture_count] : deadline
        freeze = end - pictures[picture_count]
        for (i = 2; i <= picture_count; i++)
            if (pictures[i] - pictures[i - 1] > freeze)
                freeze = pictures[i] - pictures[i - 1]
    }
    printf "%.2f %.2f %s\n", share, freeze, in_order
}
