#pragma once

#include <windows.h>

// The body of IFileSourceFilter::Load: a name that begins with the scheme is
// an address (LoadServerAddressW); any other name that ends in ".lux5" (any
// case) is the path of a file that holds one (LoadAddressFileW, in
// net/address/address_file.h); every other name is refused as LoadServerAddressW
// refuses it. Only S_OK changes anything.
HRESULT LoadAddressOrFileW(LPCWSTR pszFileName);

// An address: the wide name converted to the ANSI code page, then
// LoadServerAddress. S_OK when taken, E_FAIL without the scheme, E_INVALIDARG
// when the host or the converted name is too long or the host's brackets are
// wrong, E_POINTER for a null name. Only S_OK changes anything.
HRESULT LoadServerAddressW(LPCWSTR pszFileName);
