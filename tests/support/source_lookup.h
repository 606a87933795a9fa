#pragma once

// The source filter a player's graph manager picks for a name, from the
// registry alone, as the platform documents it: a name with a protocol
// ("name:...", but no drive letter and not "file:") takes its protocol key's
// Extensions entry for the name's extension, else the key's "Source Filter";
// a name without one takes Media Type\Extensions\<.ext>'s "Source Filter".
// Wine's own graph builder skips this, so the player test and the probe do
// it themselves: what they find is what our registration wrote.

#include <windows.h>

#include <optional>
#include <string>

#include "tests/support/class_registry.h"

namespace testing_support {

// The protocol of a name, or nothing: what comes before its first colon, if
// that is more than one character (C: is a drive) and not "file".
inline std::optional<std::wstring> ProtocolOf(const std::wstring& name) {
    const size_t colon = name.find(L':');
    if (colon == std::wstring::npos || colon < 2)
        return std::nullopt;
    std::wstring protocol = name.substr(0, colon);
    if (CompareStringOrdinal(protocol.c_str(), -1, L"file", -1, TRUE) == CSTR_EQUAL)
        return std::nullopt;
    return protocol;
}

// ".ext" of the name's last part, or nothing.
inline std::optional<std::wstring> ExtensionOf(const std::wstring& name) {
    const size_t slash = name.find_last_of(L"\\/:");
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return std::nullopt;
    return name.substr(dot);
}

// The CLSID, as its registry text, of the source filter for the name in
// this view of HKEY_CLASSES_ROOT (0: the caller's own); nothing if none is
// registered for it.
inline std::optional<std::wstring> SourceFilterFor(const std::wstring& name, REGSAM view = 0) {
    const std::optional<std::wstring> extension = ExtensionOf(name);
    if (const std::optional<std::wstring> protocol = ProtocolOf(name)) {
        if (!KeyExists(*protocol, view))
            return std::nullopt;
        if (extension) {
            if (std::optional<std::wstring> clsid =
                    StringValue(*protocol + L"\\Extensions", extension->c_str(), view))
                return clsid;
        }
        return StringValue(*protocol, L"Source Filter", view);
    }
    if (!extension)
        return std::nullopt;
    return StringValue(L"Media Type\\Extensions\\" + *extension, L"Source Filter", view);
}

} // namespace testing_support
