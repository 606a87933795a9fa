/*
 * Owns one HKEY and hands back raw Win32 status codes, which callers convert themselves. Create
 * and Open first close the key held before and then pass their status through Result, so after
 * either call the handle is an open key or null.
 */
#pragma once

// A registry key handle, closed when it goes out of scope.

#include <windows.h>

#include <cwchar>

class CRegistryKey {
  public:
    CRegistryKey() = default;
    ~CRegistryKey() { Close(); }
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // Creates the key (non-volatile unless asked), or opens it if it is there.
    LSTATUS Create(HKEY hParent, const char* pPath, REGSAM access,
                   DWORD options = REG_OPTION_NON_VOLATILE) {
        // The old key goes first, so hParent must not be this object's own handle.
        Close();
        return Result(RegCreateKeyExA(hParent, pPath, 0, nullptr, options, access, nullptr, &m_hKey,
                                      nullptr));
    }
    LSTATUS Create(HKEY hParent, const wchar_t* pPath, REGSAM access,
                   DWORD options = REG_OPTION_NON_VOLATILE) {
        Close();
        return Result(RegCreateKeyExW(hParent, pPath, 0, nullptr, options, access, nullptr, &m_hKey,
                                      nullptr));
    }
    LSTATUS Open(HKEY hParent, const char* pPath, REGSAM access) {
        Close();
        return Result(RegOpenKeyExA(hParent, pPath, 0, access, &m_hKey));
    }
    LSTATUS Open(HKEY hParent, const wchar_t* pPath, REGSAM access) {
        Close();
        return Result(RegOpenKeyExW(hParent, pPath, 0, access, &m_hKey));
    }
    void Close() {
        if (m_hKey)
            RegCloseKey(m_hKey);
        // Null makes a later Close, such as the destructor's, do nothing.
        m_hKey = nullptr;
    }
    // pName null sets the key's default value.
    LSTATUS SetString(const wchar_t* pName, const wchar_t* pValue) {
        // The size is in bytes and counts the terminator, as REG_SZ needs: "Both" gives (4 + 1) *
        // 2 = 10. pValue must not be null.
        const auto cbValue = DWORD((std::wcslen(pValue) + 1) * sizeof(wchar_t));
        return RegSetValueExW(m_hKey, pName, 0, REG_SZ, reinterpret_cast<const BYTE*>(pValue),
                              cbValue);
    }
    // Lends the handle, for instance as the parent of a subkey; this object still closes it.
    HKEY Get() const { return m_hKey; }

  private:
    LSTATUS Result(LSTATUS status) {
        if (status != ERROR_SUCCESS)
            m_hKey = nullptr;
        return status;
    }

    HKEY m_hKey = nullptr;
};
