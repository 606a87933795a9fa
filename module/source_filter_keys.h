#pragma once

// The platform's "Source Filter" convention: the extension ".lux5" and the
// protocol "lux5" name the network source as the filter that opens them.

#include <windows.h>

#include <optional>
#include <string>

// The filter's CLSID in the standard text form: 38 characters and the zero.
struct CFilterClsidText {
    char text[39] = "";
    CFilterClsidText();
};

// Both entries, Media Type\Extensions\.lux5 and lux5, for one registration or
// unregistration of this kind of the module (32-bit or 64-bit). Failures are
// not reported: the class registration decides the result.
class CSourceFilterKeys {
  public:
    // Names this filter in both entries, and remembers what they held.
    void Write();
    // Removes each entry while it still names this filter, and its key once
    // nothing else is left in it; others' values and subkeys stay.
    void Remove();
    // After a failed registration: removes what Write put there and gives
    // another filter back the entry it had before.
    void Undo();
    // The other kind of the module may still be registered and share keys
    // with this one: puts back there what Remove took from it.
    void KeepForOtherKind() const;

  private:
    struct CEntry {
        explicit CEntry(const char* pEntryPath) : pPath(pEntryPath) {}
        const char* pPath;
        std::optional<std::string> previous;
        bool bRemoved = false;
    };

    const CFilterClsidText m_clsid;
    CEntry m_entries[2] = {CEntry("Media Type\\Extensions\\.lux5"), CEntry("lux5")};
};
