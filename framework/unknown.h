#pragma once

// The object base of the framework: COM identity through a non-delegating
// unknown, so that every object can be aggregated by an outer unknown, and a
// module-wide count of live objects, which decides whether the module may be
// unloaded.

#include <windows.h>
#include <unknwn.h>

#include <atomic>

// The object's own IUnknown, reached by its outer unknown when aggregated.
// Laid out like IUnknown, so that it can stand in for one.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class CUnknown : public INonDelegatingUnknown {
  public:
    // pName names the object for debugging; pUnk is the outer unknown, or
    // null for an object that is its own.
    CUnknown(LPCWSTR pName, LPUNKNOWN pUnk);
    virtual ~CUnknown();
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // INonDelegatingUnknown
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // Where the interfaces of this object forward IUnknown: the outer unknown,
    // or the object's own non-delegating one.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }
    LPCWSTR Name() const { return m_pName; }

    // Framework objects alive in the module.
    static LONG ObjectsActive();

  protected:
    std::atomic<LONG> m_cRef{0};

  private:
    LPCWSTR const m_pName;
    LPUNKNOWN const m_pUnknown;
};

// Hands out an interface of this object: adds a reference and stores it.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// IUnknown for every interface of a CUnknown-derived class: all go to the owner.
#define DECLARE_IUNKNOWN                                                                           \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {                                \
        return GetOwner()->QueryInterface(riid, ppv);                                              \
    }                                                                                              \
    STDMETHODIMP_(ULONG) AddRef() override {                                                       \
        return GetOwner()->AddRef();                                                               \
    }                                                                                              \
    STDMETHODIMP_(ULONG) Release() override {                                                      \
        return GetOwner()->Release();                                                              \
    }
