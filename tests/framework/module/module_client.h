#pragma once

// The test module as its clients see it: loaded by path from beside the test
// program, and reached only through its exports.

#include <windows.h>

#include <string>

class CTestModule {
  public:
    CTestModule();
    ~CTestModule();
    CTestModule(const CTestModule&) = delete;
    CTestModule& operator=(const CTestModule&) = delete;

    // Whether the module and all five exports were found.
    bool IsLoaded() const;
    HMODULE Handle() const { return m_hModule; }

    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const;
    HRESULT CanUnloadNow() const;
    HRESULT RegisterServer() const;
    HRESULT UnregisterServer() const;

    // The module's full path: this program's folder and its file name.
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
const CTestModule& TestModule();
