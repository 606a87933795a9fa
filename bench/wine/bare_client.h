#pragma once

// The fastest request/response loop the platform allows, speaking the
// filter's protocol to the same server: registers, then asks for one datagram
// at a time and receives it into a buffer of the receiver's size, asking
// again after a second of silence. One blocking receive per datagram, with a
// receive timeout so that silence is seen; nothing is reassembled or queued.

#include <winsock2.h>

#include <cstdint>
#include <string>

#include "net/protocol/wire_format.h"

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
    // Requests and receives datagrams for about seconds, or until it has
    // received maxDatagrams of them.
    BareCounts Stream(double seconds, std::uint64_t maxDatagrams = UINT64_MAX);

  private:
    enum class Outcome { Datagram, Silence, Failed };

    bool Send();
    // Waits one receive timeout for a datagram; *pLength is its length.
    Outcome Receive(int* pLength);

    SOCKET m_socket = INVALID_SOCKET;
    std::uint8_t m_buffer[kReceiveBufferSize] = {};
};
