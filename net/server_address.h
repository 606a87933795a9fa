#pragma once

// The server address of the process: host and port, filled from addresses of
// the form LUX5://host:port and read by the receiver. Host and port belong to
// the process, not to a filter: a load on any filter changes them for all.

#include <cstddef>
#include <cstdint>

constexpr std::size_t kServerHostSize = 32; // at most 31 characters and the terminator
constexpr std::size_t kAnsiNameSize = 260;  // ANSI text inside the module, terminator included

// Compiled-in setting: the port until an address with a port is loaded.
constexpr std::int32_t kDefaultServerPort = 9001;

struct ServerAddress {
    char szHost[kServerHostSize];
    std::int32_t lPort;
};

enum class AddressLoad {
    Taken,       // host (and port, if the address had one) replaced
    NoScheme,    // does not begin with LUX5:// (any case); nothing changed
    HostTooLong, // host part longer than 31 characters; nothing changed
};

// Splits an ANSI address at its first colon after the scheme and stores host
// and port together; the port is read as atoi reads it and kept when the
// address has no colon.
AddressLoad LoadServerAddress(const char* ansiName);

// Host and port of one and the same load, never half of one and half of another.
ServerAddress CurrentServerAddress();
