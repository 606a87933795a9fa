#include "framework/registration.h"

#include <uuids.h>

#include <cwchar>

#include "framework/class_factory.h"
#include "framework/com_apartment.h"
#include "framework/filter_mapper.h"
#include "framework/last_error.h"
#include "framework/module_instance.h"
#include "framework/registry_key.h"

namespace {

// "CLSID\{...}" for a class.
struct CClassKeyPath {
    static constexpr int kPrefixLength = 6;
    static constexpr int kGuidLength = 39; // braces, 32 digits, 4 dashes, terminator
    WCHAR text[kPrefixLength + kGuidLength];

    explicit CClassKeyPath(REFCLSID clsid) {
        std::wmemcpy(text, L"CLSID\\", kPrefixLength);
        StringFromGUID2(clsid, text + kPrefixLength, kGuidLength);
    }
};

bool ModuleHasFilters() {
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].m_pAMovieSetup_Filter)
            return true;
    }
    return false;
}

// Registers (or, bRegister FALSE, unregisters) every filter of the module with
// the mapper; the first failure stops.
HRESULT UpdateFilterMapper(BOOL bRegister) {
    // A module without filters has no business with the mapper.
    if (!ModuleHasFilters())
        return S_OK;
    CComApartment com;
    CFilterMapper mapper;
    HRESULT hr = mapper.Create();
    for (int i = 0; SUCCEEDED(hr) && i < g_cTemplates; ++i) {
        const AMOVIESETUP_FILTER* pFilter = g_Templates[i].m_pAMovieSetup_Filter;
        if (pFilter)
            hr = bRegister ? mapper.Register(*pFilter) : mapper.Unregister(*pFilter->clsID);
    }
    return hr;
}

HRESULT GetModulePath(WCHAR (&path)[MAX_PATH]) {
    // Without the instance the path would be the host program's.
    if (!g_hInst)
        return E_UNEXPECTED;
    DWORD length = GetModuleFileNameW(g_hInst, path, MAX_PATH);
    // A path that fills the buffer was cut short.
    if (length == 0 || length >= MAX_PATH)
        return LastErrorResult();
    return S_OK;
}

// Creates the key for writing, or opens it if it is there.
HRESULT CreateForWriting(CRegistryKey& key, HKEY hParent, LPCWSTR pPath) {
    return HRESULT_FROM_WIN32(key.Create(hParent, pPath, KEY_SET_VALUE | KEY_CREATE_SUB_KEY));
}

HRESULT SetString(CRegistryKey& key, LPCWSTR pName, LPCWSTR pValue) {
    return HRESULT_FROM_WIN32(key.SetString(pName, pValue));
}

HRESULT RegisterClassKey(const CFactoryTemplate& entry, LPCWSTR pModulePath) {
    CRegistryKey classKey;
    HRESULT hr = CreateForWriting(classKey, HKEY_CLASSES_ROOT, CClassKeyPath(*entry.m_ClsID).text);
    if (SUCCEEDED(hr))
        hr = SetString(classKey, nullptr, entry.m_Name);
    CRegistryKey serverKey;
    if (SUCCEEDED(hr))
        hr = CreateForWriting(serverKey, classKey.Get(), L"InprocServer32");
    if (SUCCEEDED(hr))
        hr = SetString(serverKey, nullptr, pModulePath);
    if (SUCCEEDED(hr))
        hr = SetString(serverKey, L"ThreadingModel", L"Both");
    return hr;
}

HRESULT RemoveClassKey(const CFactoryTemplate& entry) {
    LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, CClassKeyPath(*entry.m_ClsID).text);
    return IgnoreNotFound(HRESULT_FROM_WIN32(status));
}

void RemoveClassKeys() {
    for (int i = 0; i < g_cTemplates; ++i)
        RemoveClassKey(g_Templates[i]);
}

HRESULT RegisterClassKeys() {
    WCHAR modulePath[MAX_PATH];
    HRESULT hr = GetModulePath(modulePath);
    for (int i = 0; SUCCEEDED(hr) && i < g_cTemplates; ++i)
        hr = RegisterClassKey(g_Templates[i], modulePath);
    return hr;
}

HRESULT RegisterModule() {
    HRESULT hr = RegisterClassKeys();
    if (SUCCEEDED(hr))
        hr = UpdateFilterMapper(TRUE);
    // A registration that failed part-way leaves no half-registered class
    // behind: keys and mapper entries of these CLSIDs are ours alone.
    if (FAILED(hr)) {
        UpdateFilterMapper(FALSE);
        RemoveClassKeys();
    }
    return hr;
}

HRESULT UnregisterModule() {
    // A class whose filter entry could not be removed keeps its keys, so that
    // the entry still names a registered class.
    HRESULT hr = UpdateFilterMapper(FALSE);
    if (FAILED(hr))
        return hr;
    // Remove every class key, and report the first that would not go.
    for (int i = 0; i < g_cTemplates; ++i) {
        HRESULT hrRemove = RemoveClassKey(g_Templates[i]);
        if (SUCCEEDED(hr))
            hr = hrRemove;
    }
    return hr;
}

} // namespace

HRESULT AMovieDllRegisterServer2(BOOL bRegister) {
    return bRegister ? RegisterModule() : UnregisterModule();
}
