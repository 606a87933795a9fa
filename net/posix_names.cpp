#include "net/posix_names.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace {

static_assert(sizeof(HostAddress::bytes) >= sizeof(sockaddr_storage));

// A dotted IPv4 address, as inet_addr reads it, needs no lookup.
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

const addrinfo* FirstOfFamily(const addrinfo* pList, int family) {
    for (; pList; pList = pList->ai_next)
        if (pList->ai_family == family && pList->ai_addrlen <= sizeof(HostAddress::bytes))
            return pList;
    return nullptr;
}

// The name's first IPv4 address, as names resolved before IPv6, or else its
// first IPv6 address.
bool LookUp(const char* host, HostAddress* pAddress) {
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

} // namespace

LookupResult CPosixNames::Resolve(const char* host, HostAddress* pAddress, bool (*giveUp)(void*),
                                  void* context) {
    if (DottedAddress(host, pAddress))
        return LookupResult::Found;
    if (giveUp(context))
        return LookupResult::GaveUp;
    const bool found = LookUp(host, pAddress);
    if (giveUp(context))
        return LookupResult::GaveUp;
    return found ? LookupResult::Found : LookupResult::NotFound;
}

void CPosixNames::Widen(const char* host, wchar_t* wide, std::size_t size) {
    std::size_t i = 0;
    for (; i + 1 < size && host[i] != '\0'; ++i)
        wide[i] = wchar_t(static_cast<unsigned char>(host[i]));
    if (size > 0)
        wide[i] = L'\0';
}
