#include "net/load_address.h"

#include "net/server_address.h"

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
