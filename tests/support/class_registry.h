#pragma once

// Reading what registration wrote under HKEY_CLASSES_ROOT, for the
// registration tests.

#include <windows.h>
#include <objbase.h>

#include <optional>
#include <string>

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

} // namespace testing_support
