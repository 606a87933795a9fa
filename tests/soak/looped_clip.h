#pragma once

// The clip as the server serves it with --loop: its packets again and again,
// each pass later by the clip's length, the largest stop time.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/e2e/recorded_media.h"

namespace soak {

struct ClipPacket {
    e2e::Packet packet;
    std::int64_t stop; // 100 ns units, from pts + duration, as the server has it
};

// The clip's packets as ffprobe reads them, through a listing file; empty
// when ffprobe fails or prints something unreadable.
std::vector<ClipPacket> ReadClipWithDurations(const std::string& clip, const std::string& listing);

class CLoopedClip {
  public:
    explicit CLoopedClip(const std::vector<ClipPacket>& clip);

    // The server's times start at the earliest packet; the clip's length
    // counts from there.
    std::int64_t Length() const { return m_length; }
    std::size_t PacketsPerPass() const { return m_order.size(); }
    // The n-th packet the server sends, from 0, its time moved on by the passes before.
    e2e::Packet At(std::uint64_t n) const;

  private:
    std::vector<e2e::Packet> m_order; // one pass in sending order
    std::int64_t m_length = 0;
};

} // namespace soak
