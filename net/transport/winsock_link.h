#pragma once

// The receiver's socket and clock on Winsock and the performance counter.

// Winsock's header must come before windows.h.
#include <winsock2.h>

#include "net/transport/datagram_link.h"

class CWinsockLink final : public IDatagramLink {
  public:
    CWinsockLink() = default;
    ~CWinsockLink() { Close(); }
    CWinsockLink(const CWinsockLink&) = delete;
    CWinsockLink& operator=(const CWinsockLink&) = delete;

    // IDatagramLink
    void Open(const HostAddress& server, std::uint16_t port) override;
    void Close() override;
    bool Send(const std::uint8_t* bytes, int length) override;
    LinkReceive Receive(std::uint8_t* buffer, int capacity, int* pLength,
                        std::uint32_t waitMs) override;
    bool Readable(std::uint32_t timeoutMs) override;
    std::uint32_t NowMs() override;
    void SleepMs(std::uint32_t ms) override;

  private:
    void SetWait(std::uint32_t waitMs);

    SOCKET m_socket = INVALID_SOCKET;
    std::uint32_t m_waitMs = 0; // the socket's receive timeout; 0 before it is set
};
