#pragma once

// The receiver's lookups natively: dotted addresses at once, anything else by
// getaddrinfo on the receiver's own thread. That lookup cannot be given up
// on while it runs; it is asked before and after.

#include "net/lookup/host_names.h"

class CPosixNames final : public IHostNames {
  public:
    // IHostNames
    LookupResult Resolve(const char* host, HostAddress* pAddress, bool (*giveUp)(void*),
                         void* context) override;
    // Byte by byte: names are ASCII, and the text only goes to the output sink.
    void Widen(const char* host, wchar_t* wide, std::size_t size) override;
};
