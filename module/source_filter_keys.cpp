#include "module/source_filter_keys.h"

#include <objbase.h>

#include "filter/net_source_ids.h"
#include "module/registry_key.h"

namespace {

constexpr char kExtensionsPath[] = "Media Type\\Extensions";
constexpr char kExtensionPath[] = "Media Type\\Extensions\\.lux5";
constexpr char kExtension[] = ".lux5";
constexpr char kProtocol[] = "lux5";
constexpr char kSourceFilter[] = "Source Filter";

void WriteSourceFilter(const char* pPath, const CFilterClsidText& clsid) {
    CRegistryKey key;
    if (key.Create(HKEY_CLASSES_ROOT, pPath, KEY_SET_VALUE) != ERROR_SUCCESS)
        return;
    // The text and its zero: 39 bytes.
    RegSetValueExA(key.Get(), kSourceFilter, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid.text),
                   DWORD(lstrlenA(clsid.text) + 1));
}

// Whether the key's "Source Filter" still names this filter, and not one that
// took the protocol over since.
bool NamesThisFilter(HKEY hKey, const CFilterClsidText& clsid) {
    char value[64];
    DWORD cbValue = sizeof value;
    if (RegGetValueA(hKey, nullptr, kSourceFilter, RRF_RT_REG_SZ, nullptr, value, &cbValue) !=
        ERROR_SUCCESS)
        return false;
    return lstrcmpiA(value, clsid.text) == 0;
}

bool IsEmpty(HKEY hKey) {
    DWORD cSubKeys = 0, cValues = 0;
    return RegQueryInfoKeyA(hKey, nullptr, nullptr, nullptr, &cSubKeys, nullptr, nullptr, &cValues,
                            nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           cSubKeys == 0 && cValues == 0;
}

} // namespace

CFilterClsidText::CFilterClsidText() {
    LPOLESTR pWide = nullptr;
    if (FAILED(StringFromCLSID(CLSID_NetSource, &pWide)))
        return;
    WideCharToMultiByte(CP_ACP, 0, pWide, -1, text, sizeof text, nullptr, nullptr);
    CoTaskMemFree(pWide);
}

void WriteSourceFilterKeys(const CFilterClsidText& clsid) {
    WriteSourceFilter(kExtensionPath, clsid);
    WriteSourceFilter(kProtocol, clsid);
}

void RemoveExtensionKey() {
    // Opened, not created: unregistering leaves no key behind that was not there.
    CRegistryKey extensions;
    if (extensions.Open(HKEY_CLASSES_ROOT, kExtensionsPath, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return;
    RegDeleteTreeA(extensions.Get(), kExtension);
}

void RemoveProtocolEntry(const CFilterClsidText& clsid) {
    CRegistryKey protocol;
    if (protocol.Open(HKEY_CLASSES_ROOT, kProtocol, KEY_QUERY_VALUE | KEY_SET_VALUE) !=
        ERROR_SUCCESS)
        return;
    if (!NamesThisFilter(protocol.Get(), clsid))
        return;
    RegDeleteValueA(protocol.Get(), kSourceFilter);
    // Whatever else is there was put there by someone else, and stays.
    const bool bEmpty = IsEmpty(protocol.Get());
    protocol.Close();
    if (bEmpty)
        RegDeleteKeyA(HKEY_CLASSES_ROOT, kProtocol);
}
