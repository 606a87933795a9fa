#include "tools/bare_client/platform_link.h"

#include "net/lookup/system_addresses.h"

bool OpenLoopback(IDatagramLink& link, std::uint16_t port, bool bIPv6) {
    HostAddress server{};
    if (!FirstAddressOf(bIPv6 ? "::1" : "127.0.0.1", &server))
        return false;
    link.Open(server, port);
    return true;
}

bool OpenDotted(IDatagramLink& link, const char* host, std::uint16_t port) {
    HostAddress server{};
    if (!DottedAddress(host, &server))
        return false;
    link.Open(server, port);
    return true;
}
