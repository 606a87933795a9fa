#include "module/source_filter_keys.h"

#include <objbase.h>

#include "filter/net_source_ids.h"
#include "framework/registry_key.h"

namespace {

constexpr char kSourceFilter[] = "Source Filter";

// The registry view of the other kind of this module, or 0 where there is
// none: a 32-bit system runs 32-bit programs alone.
REGSAM OtherKindView() {
#ifdef _WIN64
    return KEY_WOW64_32KEY;
#else
    BOOL bWow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &bWow64) && bWow64 ? KEY_WOW64_64KEY : 0;
#endif
}

std::optional<std::string> ReadSourceFilter(HKEY hKey) {
    char value[64];
    DWORD cbValue = sizeof value;
    if (RegGetValueA(hKey, nullptr, kSourceFilter, RRF_RT_REG_SZ, nullptr, value, &cbValue) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::string(value);
}

// The entry's "Source Filter", in this process's view or (view) another one.
std::optional<std::string> ReadSourceFilter(const char* pPath, REGSAM view = 0) {
    CRegistryKey key;
    if (key.Open(HKEY_CLASSES_ROOT, pPath, KEY_QUERY_VALUE | view) != ERROR_SUCCESS)
        return std::nullopt;
    return ReadSourceFilter(key.Get());
}

void WriteSourceFilter(const char* pPath, const char* pClsid, REGSAM view = 0) {
    CRegistryKey key;
    if (key.Create(HKEY_CLASSES_ROOT, pPath, KEY_SET_VALUE | view) != ERROR_SUCCESS)
        return;
    // The text and its zero: 39 bytes for a CLSID.
    RegSetValueExA(key.Get(), kSourceFilter, 0, REG_SZ, reinterpret_cast<const BYTE*>(pClsid),
                   DWORD(lstrlenA(pClsid) + 1));
}

// Whether the entry's "Source Filter" still names this filter, and not one
// that took it over since.
bool NamesThisFilter(const std::optional<std::string>& value, const CFilterClsidText& clsid) {
    return value && lstrcmpiA(value->c_str(), clsid.text) == 0;
}

bool IsEmpty(HKEY hKey) {
    DWORD cSubKeys = 0, cValues = 0;
    return RegQueryInfoKeyA(hKey, nullptr, nullptr, nullptr, &cSubKeys, nullptr, nullptr, &cValues,
                            nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           cSubKeys == 0 && cValues == 0;
}

// Removes the entry's "Source Filter" if it names this filter, and then the
// key if nothing else is left in it. Whether the value went.
bool RemoveSourceFilter(const char* pPath, const CFilterClsidText& clsid) {
    CRegistryKey key;
    if (key.Open(HKEY_CLASSES_ROOT, pPath, KEY_QUERY_VALUE | KEY_SET_VALUE) != ERROR_SUCCESS)
        return false;
    if (!NamesThisFilter(ReadSourceFilter(key.Get()), clsid) ||
        RegDeleteValueA(key.Get(), kSourceFilter) != ERROR_SUCCESS)
        return false;
    // Whatever else is there was put there by someone else, and stays.
    const bool bEmpty = IsEmpty(key.Get());
    key.Close();
    if (bEmpty)
        RegDeleteKeyA(HKEY_CLASSES_ROOT, pPath);
    return true;
}

// Whether the filter's class has its server in that view.
bool IsRegisteredIn(REGSAM view, const CFilterClsidText& clsid) {
    const std::string serverKey = std::string("CLSID\\") + clsid.text + "\\InprocServer32";
    CRegistryKey key;
    return key.Open(HKEY_CLASSES_ROOT, serverKey.c_str(), KEY_QUERY_VALUE | view) == ERROR_SUCCESS;
}

} // namespace

CFilterClsidText::CFilterClsidText() {
    LPOLESTR pWide = nullptr;
    if (FAILED(StringFromCLSID(CLSID_NetSource, &pWide)))
        return;
    WideCharToMultiByte(CP_ACP, 0, pWide, -1, text, sizeof text, nullptr, nullptr);
    CoTaskMemFree(pWide);
}

void CSourceFilterKeys::Write() {
    for (CEntry& entry : m_entries) {
        entry.previous = ReadSourceFilter(entry.pPath);
        WriteSourceFilter(entry.pPath, m_clsid.text);
    }
}

void CSourceFilterKeys::Remove() {
    for (CEntry& entry : m_entries)
        entry.bRemoved = RemoveSourceFilter(entry.pPath, m_clsid);
}

void CSourceFilterKeys::Undo() {
    Remove();
    for (const CEntry& entry : m_entries) {
        if (entry.previous && !NamesThisFilter(entry.previous, m_clsid))
            WriteSourceFilter(entry.pPath, entry.previous->c_str());
    }
    KeepForOtherKind();
}

// On Windows (7 and later), CLSID (with the filter mapper's Instance entries)
// and Media Type are kept once per view, while a key directly under
// HKEY_CLASSES_ROOT, such as the protocol's, is one key for both. Wine 8 shares
// it too as each kind sees its own view, but a 64-bit process that asks for the
// 32-bit view reaches only the 32-bit copies (and a write there makes one).
// Rather than rely on either, removal works in this view, and what the other
// kind lost by it goes back in that kind's view.
void CSourceFilterKeys::KeepForOtherKind() const {
    const REGSAM otherView = OtherKindView();
    if (!otherView || !IsRegisteredIn(otherView, m_clsid))
        return;
    for (const CEntry& entry : m_entries) {
        // Never over another filter's entry.
        if (entry.bRemoved && !ReadSourceFilter(entry.pPath, otherView))
            WriteSourceFilter(entry.pPath, m_clsid.text, otherView);
    }
}
