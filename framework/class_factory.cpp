// DllEntryPoint lives in the same file as the two exports on purpose: the
// module calls it from DllMain, which links the exports in from the static
// framework library for its .def to find.

#include "framework/class_factory.h"

#include <atomic>
#include <new>

#include "framework/module_instance.h"

namespace {

std::atomic<LONG> g_cServerLocks{0};

// Creatable classes only: a template without a creation function is there
// for registration alone.
const CFactoryTemplate* FindTemplate(REFCLSID rclsid) {
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate& entry = g_Templates[i];
        if (entry.m_lpfnNew && entry.IsClassID(rclsid))
            return &entry;
    }
    return nullptr;
}

void RunInitRoutines(BOOL bLoading) {
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate& entry = g_Templates[i];
        if (entry.m_lpfnInit)
            entry.m_lpfnInit(bLoading, entry.m_ClsID);
    }
}

// A creation function is ours, but an exception from it must still not leave
// through IClassFactory.
CUnknown* CallCreationFunction(LPFNNewCOMObject pfnNew, LPUNKNOWN pUnkOuter, HRESULT* phr) {
    try {
        return pfnNew(pUnkOuter, phr);
    } catch (const std::bad_alloc&) {
        *phr = E_OUTOFMEMORY;
    } catch (...) {
        *phr = E_UNEXPECTED;
    }
    return nullptr;
}

} // namespace

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CUnknown(L"Class factory", nullptr), m_pTemplate(pTemplate) {}

HRESULT CClassFactory::Create(const CFactoryTemplate* pTemplate, REFIID riid, void** ppv) {
    auto* pFactory = new (std::nothrow) CClassFactory(pTemplate);
    if (!pFactory)
        return E_OUTOFMEMORY;
    pFactory->NonDelegatingAddRef();
    HRESULT hr = pFactory->NonDelegatingQueryInterface(riid, ppv);
    pFactory->NonDelegatingRelease();
    return hr;
}

bool CClassFactory::IsLocked() {
    return g_cServerLocks.load() > 0;
}

STDMETHODIMP CClassFactory::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IClassFactory)
        return GetInterface(static_cast<IClassFactory*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// IClassFactory

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // An aggregated object is only ever reached through its own IUnknown.
    if (pUnkOuter && riid != IID_IUnknown)
        return E_NOINTERFACE;

    HRESULT hr = S_OK;
    CUnknown* pObject = CallCreationFunction(m_pTemplate->m_lpfnNew, pUnkOuter, &hr);
    if (!pObject)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;

    // This reference keeps the object alive across the query, and its release
    // destroys an object whose constructor failed or that lacks riid.
    pObject->NonDelegatingAddRef();
    if (SUCCEEDED(hr))
        hr = pObject->NonDelegatingQueryInterface(riid, ppv);
    pObject->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock) {
    if (fLock) {
        ++g_cServerLocks;
        return S_OK;
    }
    // Refused: counting below zero would cancel the next client's lock.
    LONG count = g_cServerLocks.load();
    while (count > 0) {
        if (g_cServerLocks.compare_exchange_weak(count, count - 1))
            return S_OK;
    }
    return E_UNEXPECTED;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory)
        return E_NOINTERFACE;
    const CFactoryTemplate* pTemplate = FindTemplate(rclsid);
    if (!pTemplate)
        return CLASS_E_CLASSNOTAVAILABLE;
    return CClassFactory::Create(pTemplate, riid, ppv);
}

STDAPI DllCanUnloadNow() {
    return CClassFactory::IsLocked() || CUnknown::ObjectsActive() > 0 ? S_FALSE : S_OK;
}

BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, DWORD dwReason, LPVOID /*pReserved*/) {
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        g_hInst = hInstance;
        RunInitRoutines(TRUE);
        break;
    case DLL_PROCESS_DETACH:
        RunInitRoutines(FALSE);
        break;
    default:
        break;
    }
    return TRUE;
}
