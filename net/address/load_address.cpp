/*
 * Tells an address from the path of a file that holds one, and turns the parser's outcome into an
 * HRESULT. A file's line comes back through LoadServerAddressW, not LoadAddressOrFileW, so one
 * file cannot lead to another.
 */
#include "net/address/load_address.h"

#include "net/address/address_file.h"
#include "net/address/server_address.h"

namespace {

constexpr wchar_t kScheme[] = L"LUX5://";

bool HasSchemeW(LPCWSTR name) {
    for (int i = 0; kScheme[i] != L'\0'; ++i) {
        wchar_t c = name[i];
        if (c >= L'a' && c <= L'z')
            c = wchar_t(c - L'a' + L'A');
        if (c != kScheme[i]) // also stops at the terminator of a short name
            return false;
    }
    return true;
}

} // namespace

HRESULT LoadAddressOrFileW(LPCWSTR pszFileName) {
    if (pszFileName && !HasSchemeW(pszFileName) && IsAddressFileName(pszFileName))
        return LoadAddressFileW(pszFileName);
    return LoadServerAddressW(pszFileName);
}

HRESULT LoadServerAddressW(LPCWSTR pszFileName) {
    if (!pszFileName)
        return E_POINTER;
    char name[kAnsiNameSize];
    // Fails when the converted name and its terminator need more than 512 bytes.
    if (WideCharToMultiByte(CP_ACP, 0, pszFileName, -1, name, sizeof name, nullptr, nullptr) == 0)
        return E_INVALIDARG;
    switch (LoadServerAddress(name)) {
    case AddressLoad::Taken:
        return S_OK;
    case AddressLoad::NoScheme:
        return E_FAIL;
    case AddressLoad::HostTooLong:
    case AddressLoad::BadBrackets:
        break;
    }
    return E_INVALIDARG;
}
