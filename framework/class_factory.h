#pragma once

// The module's classes and their class factory. Each module defines the table
// g_Templates (and g_cTemplates, its length); the framework's
// DllGetClassObject hands out a factory for any class in it, and
// DllCanUnloadNow lets the module go once no object or factory is alive and
// no client holds a server lock. Both are the module's exports as they are
// (listed in its .def); the module's own DllMain passes every call on to
// DllEntryPoint.

#include <windows.h>
#include <unknwn.h>

#include "framework/unknown.h"

struct AMOVIESETUP_FILTER;

// Allocates an object with the outer unknown given and returns its CUnknown
// part; stores a failure in *phr when it fails.
using LPFNNewCOMObject = CUnknown*(CALLBACK*)(LPUNKNOWN pUnkOuter, HRESULT* phr);
// Called with TRUE when the module is loaded and FALSE when it is unloaded.
using LPFNInitRoutine = void(CALLBACK*)(BOOL bLoading, const CLSID* rclsid);

// One class of the module: brace-initialised in the module's table.
class CFactoryTemplate {
  public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    // Null for a class that is registered but not created here.
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    // Null for a class that is not a filter.
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    bool IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid) != FALSE; }
};

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

class CClassFactory : public IClassFactory, public CUnknown {
  public:
    // A new factory for the template's class, handed out as riid. Not named
    // CreateInstance: that is the factory's own IClassFactory method.
    static HRESULT Create(const CFactoryTemplate* pTemplate, REFIID riid, void** ppv);
    // Whether a client holds the module through LockServer.
    static bool IsLocked();

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IClassFactory
    // Builds an object of the template's class and hands out riid.
    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override;
    // Holds or lets go the module for a client that will create objects later.
    STDMETHODIMP LockServer(BOOL fLock) override;

  private:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);

    const CFactoryTemplate* const m_pTemplate;
};

// The framework's module entry: records the module instance and runs the
// templates' initialisation functions at load and unload. Returns TRUE.
BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved);
