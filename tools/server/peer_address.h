#pragma once

// A UDP address of either family: where the server listens, or a client.

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

class CPeerAddress {
  public:
    CPeerAddress() = default;
    // host: an IPv4 address in dotted form or an IPv6 address, never resolved.
    static std::optional<CPeerAddress> FromText(const std::string& host, std::uint16_t port);

    // For recvfrom and getsockname: the whole room and its length, filled in.
    sockaddr* Room() { return reinterpret_cast<sockaddr*>(&m_address); }
    socklen_t* RoomLength() {
        m_length = sizeof m_address;
        return &m_length;
    }

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    socklen_t Length() const { return m_length; }
    int Family() const { return m_address.ss_family; }
    std::uint16_t Port() const;
    // "127.0.0.1:9001", or "[::1]:9001" as addresses of the filter write it.
    std::string Text() const;

    // By family, then address, then port: one client per address and port.
    bool operator<(const CPeerAddress& other) const;

  private:
    sockaddr_storage m_address{};
    socklen_t m_length = 0;
};
