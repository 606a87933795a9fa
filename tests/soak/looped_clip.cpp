/*
 * Works out which packet a looping server should send at a given position, and at what time.
 * ReadClipWithDurations has ffprobe write a listing, gathers its stream and packet lines, and
 * turns them into packets through StreamOf and PacketOf. CLoopedClip sorts those into one pass,
 * and At repeats that pass with the time moved on. Anything unreadable on the way empties the
 * whole result, because a single missing packet would shift the positions after it.
 */
#include "tests/soak/looped_clip.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "tests/support/e2e/ffprobe_fields.h"

namespace soak {
namespace {

using e2e::CompactFields;
using e2e::ToReferenceTime;

// Accepts a text only if all of it is one number in range; "", "N/A", "12x" and overflow give
// nothing.
std::optional<std::int64_t> Integer(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// One tick of the stream lasts num/den seconds.
struct TimeBase {
    e2e::Stream stream;
    std::int64_t num, den;
};

// The map is not const because operator[] adds an empty text for a missing field, which then fails
// to parse. "16/2205" gives num 16 and den 2205.
std::optional<TimeBase> StreamOf(std::map<std::string, std::string>& fields) {
    const std::string& tb = fields["time_base"];
    const auto slash = tb.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const auto num = Integer(tb.substr(0, slash)), den = Integer(tb.substr(slash + 1));
    if (!num || !den || *num <= 0 || *den <= 0 || *num > 1000000 || *den > 1000000000)
        return std::nullopt;
    return TimeBase{fields["codec_type"] == "video" ? e2e::Stream::Video : e2e::Stream::Audio, *num,
                    *den};
}

// The server takes pts, or dts without one, and stops at pts + duration.
std::optional<ClipPacket> PacketOf(std::map<std::string, std::string>& fields,
                                   const TimeBase& base) {
    auto pts = Integer(fields["pts"]);
    if (!pts)
        pts = Integer(fields["dts"]);
    // A packet without a duration stops at the moment it starts.
    const auto duration = Integer(fields["duration"]).value_or(0);
    const auto size = Integer(fields["size"]);
    // The size has to fit the 32-bit field it is cast to below. Keeping pts and duration under
    // 2^40 means their sum cannot overflow.
    const bool bSane = pts && size && *size >= 0 && *size <= 0xFFFFFFFF &&
                       std::abs(*pts) < (std::int64_t(1) << 40) && duration >= 0 &&
                       duration < (std::int64_t(1) << 40);
    if (!bSane)
        return std::nullopt;
    ClipPacket p;
    p.packet.stream = base.stream;
    p.packet.time = ToReferenceTime(*pts, base.num, base.den);
    // The sum is converted, not the duration alone, because rounding twice can differ: rounded to
    // nearest at 16/2205 s, ticks 1 + 1 give 145125 together but 72562 + 72562 = 145124 apart.
    p.stop = ToReferenceTime(*pts + duration, base.num, base.den);
    p.packet.size = std::uint32_t(*size);
    const std::string& hash = fields["data_hash"];
    // Drops the algorithm name before the colon. Without a colon find gives npos, npos + 1 wraps
    // to 0, and the whole text is kept.
    p.packet.crc32 = hash.substr(hash.find(':') + 1);
    p.packet.key = fields["flags"].find('K') != std::string::npos;
    return p;
}

} // namespace

std::vector<ClipPacket> ReadClipWithDurations(const std::string& clip, const std::string& listing) {
    const std::string command =
        "ffprobe -v error -show_data_hash CRC32 -show_entries "
        "stream=index,codec_type,time_base:packet=stream_index,pts,dts,duration,size,flags,"
        "data_hash -of compact=p=0 '" +
        clip + "' > '" + listing + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    std::map<std::int64_t, TimeBase> streams;
    // Packet lines are held back until the listing is read to its end, so they may come before the
    // stream lines that give their time base.
    std::vector<std::map<std::string, std::string>> packetFields;
    std::ifstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        auto fields = CompactFields(line);
        // Only packet lines have stream_index and only stream lines have index; a line with
        // neither is passed over.
        if (fields.count("stream_index")) {
            packetFields.push_back(std::move(fields));
        } else if (fields.count("index")) {
            const auto index = Integer(fields["index"]);
            const auto base = StreamOf(fields);
            if (!index || !base)
                return {};
            streams.insert_or_assign(*index, *base);
        }
    }
    std::vector<ClipPacket> packets;
    for (auto& fields : packetFields) {
        const auto index = Integer(fields["stream_index"]);
        if (!index || !streams.count(*index))
            return {};
        const auto packet = PacketOf(fields, streams.at(*index));
        if (!packet)
            return {};
        packets.push_back(*packet);
    }
    return packets;
}

CLoopedClip::CLoopedClip(const std::vector<ClipPacket>& clip) {
    // An empty clip leaves no packets and length 0. At must not be called then, as it divides by
    // the number of packets.
    if (clip.empty())
        return;
    std::int64_t first = clip.front().packet.time, last = clip.front().stop;
    for (const ClipPacket& p : clip) {
        first = std::min(first, p.packet.time);
        // The largest stop is searched for, since the packet that starts last need not be the one
        // that ends last.
        last = std::max(last, p.stop);
        m_order.push_back(p.packet);
    }
    m_length = last - first;
    // The server's order: by time, video before audio at equal times.
    std::stable_sort(m_order.begin(), m_order.end(),
                     [](const e2e::Packet& a, const e2e::Packet& b) {
                         // Equal times fall back on the order of the e2e::Stream values, so Video
                         // has to be the smaller one. Packets equal in both keep their clip order,
                         // because the sort is stable.
                         return std::tie(a.time, a.stream) < std::tie(b.time, b.stream);
                     });
}

// The remainder picks the packet and the quotient counts the full passes before it. With 3 packets
// and a length of 800000, n = 7 is packet 1 of the third pass, 1600000 later than in the clip.
e2e::Packet CLoopedClip::At(std::uint64_t n) const {
    e2e::Packet p = m_order[n % m_order.size()];
    p.time += std::int64_t(n / m_order.size()) * m_length;
    return p;
}

} // namespace soak
