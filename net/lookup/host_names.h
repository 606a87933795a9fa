#pragma once

// How the receiver finds its server's address from the host text, and how
// that text is shown to the user. One implementation per platform
// (winsock_names.cpp ships; posix_names.cpp serves the native build).

#include <cstddef>

#include "net/lookup/name_lookup.h"

class IHostNames {
  public:
    // A dotted IPv4 address needs no lookup; names and IPv6 addresses are
    // looked up, asking giveUp(context) whether to stop waiting. When Found,
    // *pAddress is an IPv4 or IPv6 socket address with the port 0; anything
    // else the resolver returns is NotFound.
    virtual LookupResult Resolve(const char* host, HostAddress* pAddress, bool (*giveUp)(void*),
                                 void* context) = 0;
    // host as wide text, terminated, in wide of size characters.
    virtual void Widen(const char* host, wchar_t* wide, std::size_t size) = 0;

  protected:
    ~IHostNames() = default;
};
