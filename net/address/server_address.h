#pragma once

// The server address of the process: host and port, filled from addresses of
// the form LUX5://host:port or LUX5://[IPv6 address]:port and read by the
// receiver. Host and port belong to the process, not to a filter: a load on
// any filter changes them for all.

#include <cstddef>
#include <cstdint>

// The longest host name DNS carries, 253 characters, and the terminator.
constexpr std::size_t kServerHostSize = 254;
// ANSI text inside the module, terminator included: room for the scheme, the
// longest host in brackets, a port and a little text after it.
constexpr std::size_t kAnsiNameSize = 512;

// Compiled-in setting: the port until an address with a port is loaded.
constexpr std::int32_t kDefaultServerPort = 9001;

struct ServerAddress {
    // A host name, a dotted IPv4 address or an IPv6 address without its
    // brackets; only the last holds a colon.
    char szHost[kServerHostSize];
    std::int32_t lPort;
};

enum class AddressLoad {
    Taken,       // host (and port, if the address had one) replaced
    NoScheme,    // does not begin with LUX5:// (any case); nothing changed
    HostTooLong, // host part longer than 253 characters; nothing changed
    BadBrackets, // brackets not closed, followed by other text, or around no IPv6 address
};

// Splits an ANSI address into host and port and stores them together. A host
// is the text up to the first colon after the scheme, or, when that text
// begins with '[', the text inside the brackets, which must be an IPv6
// address as inet_pton reads one (net/address/ipv6_text.h), possibly with a zone
// after '%' (an interface's number or name), and be followed by a colon or
// the end. The port is read as atoi reads it and kept when the address has no
// colon after its host.
AddressLoad LoadServerAddress(const char* ansiName);

// Host and port of one and the same load, never half of one and half of another.
ServerAddress CurrentServerAddress();
