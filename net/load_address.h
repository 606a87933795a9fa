#pragma once

#include <windows.h>

// The body of IFileSourceFilter::Load: the wide name converted to the ANSI code
// page, then LoadServerAddress. S_OK when taken, E_FAIL without the scheme,
// E_INVALIDARG when the host or the converted name is too long or the host's
// brackets are wrong, E_POINTER for a null name. Only S_OK changes anything.
HRESULT LoadServerAddressW(LPCWSTR pszFileName);
