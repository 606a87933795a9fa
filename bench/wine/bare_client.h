#pragma once

// A client that does on the wire only what the filter's receiver does:
// registers, then asks for one datagram at a time and receives it into a
// buffer of the receiver's size. Nothing is reassembled or queued.

#include <winsock2.h>

#include <cstdint>
#include <string>

#include "net/wire_format.h"

struct BareCounts {
    std::uint64_t datagrams = 0;
    std::uint64_t bytes = 0;
    std::uint64_t resends = 0; // requests asked again after a silence
};

class CBareClient {
  public:
    CBareClient() = default;
    ~CBareClient();
    CBareClient(const CBareClient&) = delete;
    CBareClient& operator=(const CBareClient&) = delete;

    // Connects the socket to host (dotted IPv4, never resolved) and port.
    bool Open(const std::string& host, std::uint16_t port, std::string* pFailure);
    // Registers; false if no server accepted within about 3 s.
    bool Register(std::string* pFailure);
    // Requests and receives datagrams for about seconds.
    BareCounts Stream(double seconds);

  private:
    bool Send();
    bool Readable(DWORD timeoutMs) const;

    SOCKET m_socket = INVALID_SOCKET;
    std::uint8_t m_buffer[kReceiveBufferSize] = {};
};
