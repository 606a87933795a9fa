#pragma once

// The link of the platform the program is built for, and a way to open it to
// a server on this machine.

#include <cstdint>

#ifdef _WIN32
#include "net/transport/winsock_link.h"
using CPlatformLink = CWinsockLink;
#else
#include "net/transport/posix_link.h"
using CPlatformLink = CPosixLink;
#endif

// Opens link to 127.0.0.1, or ::1, at port; false if the address is unknown.
bool OpenLoopback(IDatagramLink& link, std::uint16_t port, bool bIPv6 = false);
// Opens link to a dotted IPv4 address, never looked up; false if host is none.
bool OpenDotted(IDatagramLink& link, const char* host, std::uint16_t port);
