#pragma once

// The network source filter, from its registered class or straight from its
// module's class factory. The module stays loaded while this object lives:
// every COM object from it must be released first.

#include <windows.h>
#include <strmif.h>

#include <string>

#include "framework/com_ptr.h"

class CFilterModule {
  public:
    CFilterModule() = default;
    ~CFilterModule();
    CFilterModule(const CFilterModule&) = delete;
    CFilterModule& operator=(const CFilterModule&) = delete;

    // Loads the module and creates the filter from its class factory.
    HRESULT CreateFilter(const std::wstring& path, ComPtr<IBaseFilter>* pFilter);

  private:
    HMODULE m_hModule = nullptr;
};

// The module next to this program.
std::wstring DefaultFilterPath();

// The path made absolute, or as it is when that fails.
std::wstring FullPath(const std::wstring& path);

// The filter: with an empty modulePath the registered class, and failing
// that the module next to this program; else that module only. On failure
// *pFailure says what was tried.
HRESULT CreateNetSource(const std::wstring& modulePath, CFilterModule& module,
                        ComPtr<IBaseFilter>* pFilter, std::wstring* pFailure);

std::wstring HresultText(HRESULT hr); // 0x8007007E
