#pragma once

// A stand-in for the system's resolver that holds each lookup until the test
// releases it, as a name server that does not answer holds the system's for
// as long as its timeouts say; released, a lookup finds 127.0.0.1. With
// onlyHost set, every other name does not resolve, at once.

#include <windows.h>

#include <atomic>
#include <cstring>

#include "net/lookup/name_lookup.h"
#include "net/lookup/system_addresses.h"

struct HeldResolver {
    static inline std::atomic<int> started{0};
    static inline HANDLE hRelease = nullptr;
    static inline const char* onlyHost = nullptr;

    static bool Resolve(const char* host, HostAddress* pAddress) {
        ++started;
        if (onlyHost && std::strcmp(host, onlyHost) != 0)
            return false;
        WaitForSingleObject(hRelease, 30000);
        return DottedAddress("127.0.0.1", pAddress);
    }
};
