#pragma once

// The receiver's stream loop for a server that offered the pipelined
// exchange (docs/protocol.md): window reports out, datagrams in, in any order,
// and into frame reassembly in seq order. Ends as the one-datagram loop does:
// stopped, the socket failed, or a silence of the host's bound.

#include <cstdint>

class CCountedReassembly;
class CSilenceBound;
class IDatagramLink;
class IReceiverHost;

enum class StreamEnd { Failed, Stopped, Silent };

// What the register exchange told.
struct PipelineStart {
    std::uint32_t token = 0;
    std::uint16_t largestWindow = 0; // the offer's
    int frameRate = 0;
    std::uint32_t registerRoundTripMs = 0;
};

StreamEnd RunPipelinedStream(IReceiverHost& host, IDatagramLink& link,
                             CCountedReassembly& reassembly, CSilenceBound& silence,
                             const PipelineStart& start);
