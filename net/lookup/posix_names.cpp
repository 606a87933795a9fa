/*
 * Resolves a host text on the calling thread: a dotted address returns at once without asking
 * giveUp, while a name goes through FirstAddressOf with giveUp asked on either side.
 */
#include "net/lookup/posix_names.h"

#include "net/lookup/system_addresses.h"

LookupResult CPosixNames::Resolve(const char* host, HostAddress* pAddress, bool (*giveUp)(void*),
                                  void* context) {
    if (DottedAddress(host, pAddress))
        return LookupResult::Found;
    if (giveUp(context))
        return LookupResult::GaveUp;
    const bool found = FirstAddressOf(host, pAddress);
    // Giving up wins over an answer: the result is GaveUp even if *pAddress was just filled.
    if (giveUp(context))
        return LookupResult::GaveUp;
    return found ? LookupResult::Found : LookupResult::NotFound;
}

void CPosixNames::Widen(const char* host, wchar_t* wide, std::size_t size) {
    std::size_t i = 0;
    for (; i + 1 < size && host[i] != '\0'; ++i)
        wide[i] = wchar_t(static_cast<unsigned char>(host[i]));
    if (size > 0)
        wide[i] = L'\0';
}
