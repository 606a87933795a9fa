#pragma once

#include <cstdint>

// A socket address of either family, laid out as the system's sockaddr_in or
// sockaddr_in6, with the room of its sockaddr_storage. Its own type, so that
// this header needs no Winsock header before windows.h.
struct HostAddress {
    std::int32_t length; // bytes of the socket address; 0 when there is none
    alignas(8) std::uint8_t bytes[128];
};
