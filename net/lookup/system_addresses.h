#pragma once

// What the system's socket library says of a host text, alike on Winsock and
// POSIX sockets; the receiver's two platform sides share it.

#include "net/lookup/name_lookup.h"

// A dotted IPv4 address, as inet_addr reads it, needs no lookup.
bool DottedAddress(const char* host, HostAddress* pAddress);

// The system's resolver, which may take as long as its own timeouts say: the
// name's first IPv4 address, as names resolved before IPv6, or else its first
// IPv6 address, with the port 0; an IPv4-mapped IPv6 address as the IPv4
// address it maps.
bool FirstAddressOf(const char* host, HostAddress* pAddress);
