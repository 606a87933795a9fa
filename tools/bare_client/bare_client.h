#pragma once

// The protocol's client at its barest, for the benchmarks and the tests: no
// reassembly, no rings, nothing of the receiver but the wire codec. It
// registers, then asks for one datagram at a time, echoing the one received
// last: one blocking receive per datagram, with the link's receive timeout
// so that silence is seen, and the same request again after a silence.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "net/protocol/wire_format.h"
#include "net/transport/datagram_link.h"

enum class BareRegistration { Accepted, Refused, NotAReply, NoReply };

struct BareCounts {
    std::uint64_t datagrams = 0;
    std::uint64_t bytes = 0;
    std::uint64_t resends = 0; // requests asked again after a silence
};

struct BareStream {
    std::uint32_t resendAfterMs = 1000;  // as the receiver's first re-send; 0: never
    std::uint32_t endAfterSilenceMs = 0; // 0: waits on, however long
    // Asked before each request and after each silent slice of the link.
    std::function<bool()> keepGoing = [] { return true; };
    // Each datagram as it came; false ends the stream.
    std::function<bool(const std::uint8_t* datagram, int length)> onDatagram =
        [](const std::uint8_t*, int) { return true; };
};

class CBareClient {
  public:
    // capacity: the longest datagram taken; the receiver's by default, more
    // for a test that must see an overlong one whole.
    explicit CBareClient(IDatagramLink& link, int capacity = kReceiveBufferSize);
    CBareClient(const CBareClient&) = delete;
    CBareClient& operator=(const CBareClient&) = delete;

    // Sends a register request and waits up to waitMs for the reply, whose
    // first four bytes become the first data request's echo.
    BareRegistration Register(std::uint32_t waitMs);
    // The echo of the next data request, for a stream that goes on from
    // where another client left it.
    void SetEcho(std::uint32_t echo);
    // Streams as stream says, until it says to stop, a silence ends it or
    // the link fails (a datagram longer than the capacity too).
    void Stream(const BareStream& stream);

    // So far, from any thread.
    BareCounts Counts() const;

  private:
    void Ask();
    // Waits for the answer to the request sent last; false at the stream's end.
    bool Await(const BareStream& stream, int* pLength);
    static void Add(std::atomic<std::uint64_t>& count, std::uint64_t n);

    IDatagramLink& m_link;
    std::vector<std::uint8_t> m_buffer; // bytes 0..3: the echo of what came last
    std::atomic<std::uint64_t> m_datagrams{0}, m_bytes{0}, m_resends{0};
};
