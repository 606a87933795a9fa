/*
 * Keeps an object alive by a count that starts at zero, so the creator must take the first
 * reference; the release that brings it back to zero deletes the object.
 */
#include "framework/unknown.h"

namespace {

std::atomic<LONG> g_cActiveObjects{0};

} // namespace

// The outer unknown is stored without a reference, since counting it would make a cycle.
CUnknown::CUnknown(LPCWSTR pName, LPUNKNOWN pUnk)
    : m_pName(pName),
      m_pUnknown(pUnk ? pUnk
                      : reinterpret_cast<LPUNKNOWN>(static_cast<INonDelegatingUnknown*>(this))) {
    ++g_cActiveObjects;
}

CUnknown::~CUnknown() {
    --g_cActiveObjects;
}

LONG CUnknown::ObjectsActive() {
    return g_cActiveObjects.load();
}

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    // Answers with the object's own unknown even when aggregated; going through GetOwner() would
    // send the outer unknown back to itself.
    if (riid == IID_IUnknown)
        return GetInterface(reinterpret_cast<LPUNKNOWN>(static_cast<INonDelegatingUnknown*>(this)),
                            ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() {
    return ULONG(++m_cRef);
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease() {
    LONG count = --m_cRef;
    if (count == 0) {
        // A destructor that hands out and drops a reference to itself must
        // not come back here.
        m_cRef = 1;
        // From 1, such a pair goes to 2 and back to 1, never to 0.
        delete this;
        return 0;
    }
    return ULONG(count);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = pUnk;
    // Counts on whichever unknown pUnk forwards to; pUnk must not be null.
    pUnk->AddRef();
    return S_OK;
}
