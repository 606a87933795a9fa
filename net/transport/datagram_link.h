#pragma once

// The receiver's contact with the network and the clock: one UDP socket
// connected to the server, and a millisecond clock. One implementation per
// platform (winsock_link.cpp ships; posix_link.cpp serves the native build).

#include <cstdint>

#include "net/transport/host_address.h"

// How a receive ended.
enum class LinkReceive {
    Datagram, // *pLength bytes, possibly 0
    TimedOut, // nothing within the wait
    TooLong,  // a datagram longer than the buffer came; it is lost
    Failed,   // the socket failed (or was never opened)
};

class IDatagramLink {
  public:
    // The longest one Receive waits before it returns TimedOut, so that a
    // stop is seen within it.
    static constexpr std::uint32_t kReceiveSliceMs = 100;

    // A UDP socket of server's family, bound to that family's any-address,
    // with a large receive buffer, connected to server at port. Failures
    // show in the calls that follow.
    virtual void Open(const HostAddress& server, std::uint16_t port) = 0;
    virtual void Close() = 0;
    virtual bool Send(const std::uint8_t* bytes, int length) = 0;
    // Waits up to waitMs (1 to kReceiveSliceMs) for one datagram into buffer.
    virtual LinkReceive Receive(std::uint8_t* buffer, int capacity, int* pLength,
                                std::uint32_t waitMs) = 0;
    // Whether a receive would return at once, within timeoutMs: an empty
    // datagram, or a failure waiting to be reported, counts as well.
    virtual bool Readable(std::uint32_t timeoutMs) = 0;

    // A millisecond count that wraps around; only differences mean anything.
    virtual std::uint32_t NowMs() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;

  protected:
    ~IDatagramLink() = default;
};

// Whether a socket whose receive timeout is currentMs (0: none set yet)
// must have it set anew to wait waitMs: a longer one would wait past it;
// a shorter one only wakes the caller early, who then waits again, so it
// stays unless it is far shorter. Under Wine each setting is a trip to the
// wineserver, and the waits of a stream change from datagram to datagram.
inline bool ReceiveTimeoutToSet(std::uint32_t currentMs, std::uint32_t waitMs) {
    return currentMs == 0 || waitMs < currentMs || waitMs / 4 >= currentMs;
}
