#pragma once

// A host name looked up on a thread of its own, so that whoever waits for it
// can give up at any time: the system's resolver cannot be interrupted and
// takes as long as its own timeouts say. A lookup given up on ends by itself
// later and frees what it holds then; its thread keeps the module loaded
// until it has.

#include <cstdint>

#include "net/transport/host_address.h"

enum class LookupResult { Found, NotFound, GaveUp };

// Looks host up, asking giveUp(context) every few milliseconds whether to
// stop waiting. *pAddress, with the port 0, is set when the result is Found.
LookupResult LookUpHost(const char* host, HostAddress* pAddress, bool (*giveUp)(void*),
                        void* context);

// Lookups started and not yet ended, given up on or not.
int LookupsUnderWay();

// The resolver behind LookUpHost: the system's (getaddrinfo: the name's first
// IPv4 address, as names resolved before IPv6, or else its first IPv6
// address), or for tests one that stands in for it; nullptr puts the
// system's back.
using HostResolver = bool (*)(const char* host, HostAddress* pAddress);
void SetHostResolver(HostResolver resolver);
