#pragma once

// Reading what registration wrote under HKEY_CLASSES_ROOT, for the
// registration tests.

#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/com_ptr.h"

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

inline bool KeyExists(const std::wstring& key) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

// A REG_SZ value under HKEY_CLASSES_ROOT; nothing if it is missing or of
// another type. pName null reads the key's default value.
inline std::optional<std::wstring> StringValue(const std::wstring& key, const wchar_t* pName) {
    WCHAR value[MAX_PATH];
    DWORD cbValue = sizeof value;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), pName, RRF_RT_REG_SZ, nullptr, value,
                     &cbValue) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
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

// What the filter mapper finds of one class: the friendly names of its
// entries among the filters with an output pin of this type, at least this
// merit, and an input pin only when asked for.
inline std::vector<std::wstring> MappedFilterNames(REFCLSID clsid, const GUID& major,
                                                   const GUID& subtype, DWORD dwMerit,
                                                   BOOL bInputNeeded = FALSE) {
    std::vector<std::wstring> names;
    ComPtr<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, mapper.OutVoid());
    EXPECT_EQ(S_OK, hr);
    if (FAILED(hr))
        return names;
    const GUID outputType[] = {major, subtype};
    ComPtr<IEnumMoniker> monikers;
    hr =
        mapper->EnumMatchingFilters(monikers.Out(), 0, TRUE, dwMerit, bInputNeeded, 0, nullptr,
                                    nullptr, nullptr, FALSE, TRUE, 1, outputType, nullptr, nullptr);
    EXPECT_EQ(S_OK, hr);
    if (FAILED(hr))
        return names;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.Out(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())))
            continue;
        CLSID found = CLSID_NULL;
        const std::wstring text = BagString(bag.Get(), L"CLSID");
        if (SUCCEEDED(CLSIDFromString(text.c_str(), &found)) && found == clsid)
            names.push_back(BagString(bag.Get(), L"FriendlyName"));
    }
    return names;
}

} // namespace testing_support
