#pragma once

// The receiver's lookups on Windows: dotted addresses at once, names on a
// lookup thread of their own (name_lookup.h) that can be given up on.

#include "net/lookup/host_names.h"

class CWinsockNames final : public IHostNames {
  public:
    // IHostNames
    LookupResult Resolve(const char* host, HostAddress* pAddress, bool (*giveUp)(void*),
                         void* context) override;
    void Widen(const char* host, wchar_t* wide, std::size_t size) override;
};
