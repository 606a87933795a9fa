// Winsock's header must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/lookup/winsock_names.h"

#include <windows.h>

#include <cstring>

#include "net/lookup/system_addresses.h"

namespace {

// An IPv4 or IPv6 socket address, long enough for its family.
bool UsableAddress(const HostAddress& found) {
    if (found.length <= 0 || found.length > int(sizeof(sockaddr_storage)))
        return false;
    // Copied into a zeroed structure, so that a length too short to cover the family leaves zeros
    // there, not leftovers.
    sockaddr_storage server{};
    std::memcpy(&server, found.bytes, std::size_t(found.length));
    // A family other than these two gets 0 and is refused; an AF_INET6 address of 16 bytes is
    // refused as well, being shorter than sockaddr_in6.
    const int least = server.ss_family == AF_INET    ? int(sizeof(sockaddr_in))
                      : server.ss_family == AF_INET6 ? int(sizeof(sockaddr_in6))
                                                     : 0;
    return least != 0 && found.length >= least;
}

} // namespace

LookupResult CWinsockNames::Resolve(const char* host, HostAddress* pAddress, bool (*giveUp)(void*),
                                    void* context) {
    LookupResult result = LookupResult::Found;
    if (!DottedAddress(host, pAddress))
        result = LookUpHost(host, pAddress, giveUp, context);
    // Addresses from both paths are checked, so one from a resolver set by SetHostResolver must
    // pass too. GaveUp and NotFound go through unchanged.
    if (result == LookupResult::Found && !UsableAddress(*pAddress))
        return LookupResult::NotFound;
    return result;
}

void CWinsockNames::Widen(const char* host, wchar_t* wide, std::size_t size) {
    // The length -1 makes the call convert up to and including the terminating null.
    MultiByteToWideChar(CP_ACP, 0, host, -1, wide, int(size));
}
