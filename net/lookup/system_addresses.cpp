/*
 * Turns a host text into a socket address, kept in HostAddress as raw bytes and a length. Resolve
 * tries DottedAddress first, which never goes to the resolver; FirstAddressOf blocks in
 * getaddrinfo, picks one entry and copies it out before the list is freed. Both leave *pAddress as
 * it was when they return false.
 */
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "net/lookup/system_addresses.h"

#include <cstring>

namespace {

static_assert(sizeof(HostAddress::bytes) >= sizeof(sockaddr_storage));

// Entries longer than HostAddress::bytes are passed over, which is what lets StoreFound copy
// ai_addrlen bytes without a check of its own.
const addrinfo* FirstOfFamily(const addrinfo* pList, int family) {
    for (; pList; pList = pList->ai_next)
        if (pList->ai_family == family && pList->ai_addrlen <= sizeof(HostAddress::bytes))
            return pList;
    return nullptr;
}

// An IPv4 address written as IPv6 (::ffff:a.b.c.d) is stored as the IPv4
// address it is: a socket of IPv6 reaches it only where it takes IPv4 too,
// which Windows' sockets do not unless asked.
void StoreFound(const addrinfo& found, HostAddress* pAddress) {
    sockaddr_in6 v6{};
    if (found.ai_family == AF_INET6 && found.ai_addrlen >= sizeof v6) {
        std::memcpy(&v6, found.ai_addr, sizeof v6);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            sockaddr_in v4{};
            v4.sin_family = AF_INET;
            std::memcpy(&v4.sin_addr, &v6.sin6_addr.s6_addr[12], sizeof v4.sin_addr);
            std::memcpy(pAddress->bytes, &v4, sizeof v4);
            pAddress->length = sizeof v4;
            return;
        }
    }
    std::memcpy(pAddress->bytes, found.ai_addr, found.ai_addrlen);
    pAddress->length = std::int32_t(found.ai_addrlen);
}

} // namespace

bool DottedAddress(const char* host, HostAddress* pAddress) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = inet_addr(host);
    if (v4.sin_addr.s_addr == INADDR_NONE)
        return false;
    std::memcpy(pAddress->bytes, &v4, sizeof v4);
    pAddress->length = sizeof v4;
    return true;
}

bool FirstAddressOf(const char* host, HostAddress* pAddress) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type and protocol, so that the list does not repeat an address for each kind of
    // socket.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* pList = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &pList) != 0)
        return false;
    const addrinfo* pFound = FirstOfFamily(pList, AF_INET);
    if (!pFound)
        pFound = FirstOfFamily(pList, AF_INET6);
    if (pFound)
        StoreFound(*pFound, pAddress);
    freeaddrinfo(pList);
    return pFound != nullptr;
}
