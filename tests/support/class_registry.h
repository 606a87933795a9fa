#pragma once

// Reading what registration wrote under HKEY_CLASSES_ROOT, for the
// registration tests and the probe program. A view of 0 is the caller's own;
// KEY_WOW64_32KEY or KEY_WOW64_64KEY picks the 32-bit or the 64-bit one.

#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/com_ptr.h"
#include "framework/registry_key.h"

namespace testing_support {

// "CLSID\{...}" of a class, or a subkey of it.
inline std::wstring ClassKey(REFCLSID clsid, const wchar_t* pSubKey = nullptr) {
    WCHAR text[39];
    StringFromGUID2(clsid, text, 39);
    std::wstring key = std::wstring(L"CLSID\\") + text;
    if (pSubKey)
        key += std::wstring(L"\\") + pSubKey;
    return key;
}

inline bool KeyExists(const std::wstring& key, REGSAM view = 0) {
    CRegistryKey opened;
    return opened.Open(HKEY_CLASSES_ROOT, key.c_str(), KEY_READ | view) == ERROR_SUCCESS;
}

// A REG_SZ value under HKEY_CLASSES_ROOT; nothing if it is missing or of
// another type. pName null reads the key's default value.
inline std::optional<std::wstring> StringValue(const std::wstring& key, const wchar_t* pName,
                                               REGSAM view = 0) {
    // The view applies where the key is opened.
    CRegistryKey opened;
    if (opened.Open(HKEY_CLASSES_ROOT, key.c_str(), KEY_QUERY_VALUE | view) != ERROR_SUCCESS)
        return std::nullopt;
    WCHAR value[MAX_PATH];
    DWORD cbValue = sizeof value;
    if (RegGetValueW(opened.Get(), nullptr, pName, RRF_RT_REG_SZ, nullptr, value, &cbValue) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

// Sets a REG_SZ value, creating the key if it is not there.
inline LSTATUS SetStringValue(const std::wstring& key, const wchar_t* pName, const wchar_t* pValue,
                              REGSAM view = 0) {
    CRegistryKey created;
    LSTATUS status = created.Create(HKEY_CLASSES_ROOT, key.c_str(), KEY_SET_VALUE | view);
    if (status != ERROR_SUCCESS)
        return status;
    return RegSetValueExW(created.Get(), pName, 0, REG_SZ, reinterpret_cast<const BYTE*>(pValue),
                          DWORD((lstrlenW(pValue) + 1) * sizeof(WCHAR)));
}

// Removes a key with everything beneath it; a missing key is no failure.
inline void DeleteKeyTree(const std::wstring& key, REGSAM view = 0) {
    {
        CRegistryKey opened;
        if (opened.Open(HKEY_CLASSES_ROOT, key.c_str(), KEY_ALL_ACCESS | view) != ERROR_SUCCESS)
            return;
        RegDeleteTreeW(opened.Get(), nullptr);
    }
    RegDeleteKeyExW(HKEY_CLASSES_ROOT, key.c_str(), view, 0);
}

// Whether two paths name the same file, as the file system compares them.
inline bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) ==
           CSTR_EQUAL;
}

inline std::wstring BagString(IPropertyBag* pBag, const wchar_t* pName) {
    VARIANT value;
    VariantInit(&value);
    std::wstring text;
    if (SUCCEEDED(pBag->Read(pName, &value, nullptr)) && value.vt == VT_BSTR)
        text = value.bstrVal;
    VariantClear(&value);
    return text;
}

// What the filter mapper found of one class, and whether it could be asked.
struct CMappedFilters {
    HRESULT hr = E_FAIL;
    std::vector<std::wstring> names;
};

// What the filter mapper finds of one class: the friendly names of its
// entries among the filters with an output pin of this type, at least this
// merit, and an input pin only when asked for.
inline CMappedFilters MappedFilterNames(REFCLSID clsid, const GUID& major, const GUID& subtype,
                                        DWORD dwMerit, BOOL bInputNeeded = FALSE) {
    CMappedFilters found;
    ComPtr<IFilterMapper2> mapper;
    found.hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, mapper.OutVoid());
    if (FAILED(found.hr))
        return found;
    const GUID outputType[] = {major, subtype};
    ComPtr<IEnumMoniker> monikers;
    found.hr =
        mapper->EnumMatchingFilters(monikers.Out(), 0, TRUE, dwMerit, bInputNeeded, 0, nullptr,
                                    nullptr, nullptr, FALSE, TRUE, 1, outputType, nullptr, nullptr);
    if (FAILED(found.hr))
        return found;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.Out(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())))
            continue;
        CLSID entry = CLSID_NULL;
        const std::wstring text = BagString(bag.Get(), L"CLSID");
        if (SUCCEEDED(CLSIDFromString(text.c_str(), &entry)) && entry == clsid)
            found.names.push_back(BagString(bag.Get(), L"FriendlyName"));
    }
    return found;
}

} // namespace testing_support
