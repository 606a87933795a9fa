#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "net/system_addresses.h"

#include <cstring>

namespace {

static_assert(sizeof(HostAddress::bytes) >= sizeof(sockaddr_storage));

const addrinfo* FirstOfFamily(const addrinfo* pList, int family) {
    for (; pList; pList = pList->ai_next)
        if (pList->ai_family == family && pList->ai_addrlen <= sizeof(HostAddress::bytes))
            return pList;
    return nullptr;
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
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* pList = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &pList) != 0)
        return false;
    const addrinfo* pFound = FirstOfFamily(pList, AF_INET);
    if (!pFound)
        pFound = FirstOfFamily(pList, AF_INET6);
    if (pFound) {
        std::memcpy(pAddress->bytes, pFound->ai_addr, pFound->ai_addrlen);
        pAddress->length = std::int32_t(pFound->ai_addrlen);
    }
    freeaddrinfo(pList);
    return pFound != nullptr;
}
