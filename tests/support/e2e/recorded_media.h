#pragma once

// A clip's packets as ffprobe lists them and the samples the recorder wrote
// down: what the end-to-end runs and the soak compare.

#include <cstdint>
#include <string>

namespace e2e {

enum class Stream { Video, Audio };

// One packet of a clip, in the clip's order within its stream.
struct Packet {
    Stream stream;
    std::int64_t time; // 100 ns units, from the packet's pts
    std::uint32_t size;
    std::string crc32;
    bool key;
};

// One sample that left a pin of the filter, as the recorder wrote it down.
struct Sample {
    Stream stream;
    std::int64_t start, stop;
    bool sync;
    std::uint32_t size;
    std::string crc32;
    double arrival = 0; // seconds from the address load
};

} // namespace e2e
