#pragma once

// The shipped module as its clients see it: the built luX5NetSource.ax,
// loaded by its path and reached only through its exports; and regsvr32 on it.

#include <windows.h>

#include <string>

class CShippedModule {
  public:
    CShippedModule();
    ~CShippedModule();
    CShippedModule(const CShippedModule&) = delete;
    CShippedModule& operator=(const CShippedModule&) = delete;

    // Whether the module and all five exports were found.
    bool IsLoaded() const;
    HMODULE Handle() const { return m_hModule; }

    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const;
    HRESULT CanUnloadNow() const;

    // The module's full path as Windows programs see it.
    static std::wstring Path();

  private:
    using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using EntryFunction = HRESULT(STDAPICALLTYPE*)();

    HMODULE m_hModule;
    GetClassObjectFunction m_pfnGetClassObject = nullptr;
    EntryFunction m_pfnCanUnloadNow = nullptr;
    EntryFunction m_pfnRegisterServer = nullptr;
    EntryFunction m_pfnUnregisterServer = nullptr;
};

// The module, loaded once for the test program.
const CShippedModule& ShippedModule();

// regsvr32 on the module, silent (no message box to wait on): its exit code, 0
// for success, or -1 if it could not be run or did not end within a minute.
int Regsvr32(bool bUnregister);
