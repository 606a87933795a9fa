#include "tools/server/peer_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace {

const sockaddr_in& V4(const sockaddr_storage& address) {
    return reinterpret_cast<const sockaddr_in&>(address);
}

const sockaddr_in6& V6(const sockaddr_storage& address) {
    return reinterpret_cast<const sockaddr_in6&>(address);
}

} // namespace

std::optional<CPeerAddress> CPeerAddress::FromText(const std::string& host, std::uint16_t port) {
    CPeerAddress peer;
    auto& v4 = reinterpret_cast<sockaddr_in&>(peer.m_address);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(peer.m_address);
    if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        peer.m_length = sizeof v4;
        return peer;
    }
    if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        peer.m_length = sizeof v6;
        return peer;
    }
    return std::nullopt;
}

std::uint16_t CPeerAddress::Port() const {
    return ntohs(Family() == AF_INET6 ? V6(m_address).sin6_port : V4(m_address).sin_port);
}

std::string CPeerAddress::Text() const {
    char host[INET6_ADDRSTRLEN] = "?";
    if (Family() == AF_INET6) {
        inet_ntop(AF_INET6, &V6(m_address).sin6_addr, host, sizeof host);
        return std::string("[") + host + "]:" + std::to_string(Port());
    }
    inet_ntop(AF_INET, &V4(m_address).sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(Port());
}

bool CPeerAddress::operator<(const CPeerAddress& other) const {
    if (Family() != other.Family())
        return Family() < other.Family();
    int order = 0;
    if (Family() == AF_INET6) {
        order =
            std::memcmp(&V6(m_address).sin6_addr, &V6(other.m_address).sin6_addr, sizeof(in6_addr));
        if (order == 0 && V6(m_address).sin6_scope_id != V6(other.m_address).sin6_scope_id)
            return V6(m_address).sin6_scope_id < V6(other.m_address).sin6_scope_id;
    } else {
        // In host order, as the clients were always sorted.
        const std::uint32_t mine = ntohl(V4(m_address).sin_addr.s_addr);
        const std::uint32_t theirs = ntohl(V4(other.m_address).sin_addr.s_addr);
        order = mine < theirs ? -1 : mine > theirs ? 1 : 0;
    }
    return order != 0 ? order < 0 : Port() < other.Port();
}
