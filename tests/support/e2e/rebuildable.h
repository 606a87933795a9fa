#pragma once

// What a client can rebuild of a stream the server sent with faults: the
// fragments the fault log says were lost, and the frames that survive them.

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/e2e/recorded_media.h"

namespace e2e {

// A fragment the server reported as lost: stream, frame index within the
// stream (counting on across the passes of a looped clip), fragment index
// from 1.
using LostFragment = std::tuple<Stream, int, int>;

// The lost fragments of a fault log; duplicates and stalls are counted.
std::set<LostFragment> ReadLostFragments(const std::string& faultLog, int* duplicates, int* stalls);

// The datagrams a frame of this many bytes takes.
int FragmentsFor(std::uint32_t frameBytes);

struct Expected {
    std::vector<Packet> video, audio;
};

// The frames of packets, in the server's sending order, that a client can
// rebuild when the given fragments never arrive.
Expected Rebuildable(const std::vector<Packet>& packets, const std::set<LostFragment>& lost);

} // namespace e2e
