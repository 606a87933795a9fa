#pragma once

// What the server counts for its closing summary.

#include <cstdint>

struct ServerStats {
    std::uint64_t clientsServed = 0;
    std::uint64_t dataDatagrams = 0; // every data datagram sent, copies and resends included
    std::uint64_t dataBytes = 0;
    std::uint64_t framesServed = 0; // frames whose last fragment went out
    std::uint64_t lost = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t stalls = 0;
    std::uint64_t overlong = 0;
    std::uint64_t wrongLength = 0;
    std::uint64_t unknownCode = 0;
    std::uint64_t notRegistered = 0;
    std::uint64_t refused = 0;
    std::uint64_t ignoredRegistrations = 0;
    std::uint64_t pipelinedClients = 0; // registrations that took the offer
    std::uint64_t resent = 0;           // datagrams a window report named again
    std::uint64_t ignoredReports = 0;   // malformed, stale, or from a stop-and-wait client
};
