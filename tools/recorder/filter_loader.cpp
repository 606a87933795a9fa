#include "tools/recorder/filter_loader.h"

#include <cstdio>
#include <vector>

#include "filter/net_source_ids.h"

namespace {

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

template <class Function> Function FindExport(HMODULE hModule, const char* pName) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(hModule, pName)));
}

// What went wrong with the module, and what to do.
const wchar_t* ModuleFailureWords(HRESULT hr) {
    switch (hr) {
    case HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND):
    case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND):
    case HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND):
        return L"does not exist: give the module's path with --filter, or register it with "
               L"regsvr32";
    case HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT):
        return L"is no module of this recorder's kind: the 32-bit lux5rec takes the 32-bit "
               L"luX5NetSource.ax, the 64-bit one the 64-bit module";
    case HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND):
    case CLASS_E_CLASSNOTAVAILABLE:
        return L"is no luX5NetSource module: give its path with --filter";
    default:
        return L"gave no filter";
    }
}

} // namespace

std::wstring FullPath(const std::wstring& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::vector<wchar_t> full(size);
    if (GetFullPathNameW(path.c_str(), size, full.data(), nullptr) == 0)
        return path;
    return full.data();
}

CFilterModule::~CFilterModule() {
    if (!m_hModule)
        return;
    // A module that still has objects out stays: unloading it would leave
    // them without code. The process's end takes it then.
    const auto canUnload = FindExport<CanUnloadNowFunction>(m_hModule, "DllCanUnloadNow");
    if (canUnload && canUnload() != S_OK)
        return;
    FreeLibrary(m_hModule);
}

HRESULT CFilterModule::CreateFilter(const std::wstring& path, ComPtr<IBaseFilter>* pFilter) {
    if (!m_hModule) {
        m_hModule = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!m_hModule)
            return HRESULT_FROM_WIN32(GetLastError());
    }
    const auto getClassObject = FindExport<GetClassObjectFunction>(m_hModule, "DllGetClassObject");
    if (!getClassObject)
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(CLSID_NetSource, IID_IClassFactory, factory.OutVoid());
    if (FAILED(hr))
        return hr;
    if (!factory)
        return E_POINTER;
    hr = factory->CreateInstance(nullptr, IID_IBaseFilter, pFilter->OutVoid());
    if (SUCCEEDED(hr) && !*pFilter)
        hr = E_POINTER;
    return hr;
}

std::wstring DefaultFilterPath() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return L"luX5NetSource.ax";
        if (length < path.size())
            break;
        if (path.size() > 32768)
            return L"luX5NetSource.ax";
        path.resize(path.size() * 2);
    }
    std::wstring folder = path.data();
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder + L"luX5NetSource.ax";
}

HRESULT CreateNetSource(const std::wstring& modulePath, CFilterModule& module,
                        ComPtr<IBaseFilter>* pFilter, std::wstring* pFailure) {
    std::wstring tried;
    if (modulePath.empty()) {
        const HRESULT hr = CoCreateInstance(CLSID_NetSource, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IBaseFilter, pFilter->OutVoid());
        if (SUCCEEDED(hr) && *pFilter)
            return S_OK;
        tried = hr == REGDB_E_CLASSNOTREG
                    ? L"the filter is not registered (" + HresultText(hr) + L"), and "
                    : L"the registered filter gave " + HresultText(hr) + L", and ";
    }
    const std::wstring path = FullPath(modulePath.empty() ? DefaultFilterPath() : modulePath);
    const HRESULT hr = module.CreateFilter(path, pFilter);
    if (SUCCEEDED(hr))
        return S_OK;
    *pFailure = tried + path + L" " + ModuleFailureWords(hr) + L" (" + HresultText(hr) + L")";
    return hr;
}

std::wstring HresultText(HRESULT hr) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    return text;
}
