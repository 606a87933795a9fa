#pragma once

// A COM server module as its clients see it: loaded by its path and reached
// only through its exports; and regsvr32 on it.

#include <windows.h>

#include <string>

class CModuleClient {
  public:
    explicit CModuleClient(std::wstring path);
    ~CModuleClient();
    CModuleClient(const CModuleClient&) = delete;
    CModuleClient& operator=(const CModuleClient&) = delete;

    // Whether the module and all five exports were found.
    bool IsLoaded() const;
    HMODULE Handle() const { return m_hModule; }
    const std::wstring& Path() const { return m_path; }

    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const;
    HRESULT CanUnloadNow() const;
    HRESULT RegisterServer() const;
    HRESULT UnregisterServer() const;

  private:
    using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using EntryFunction = HRESULT(STDAPICALLTYPE*)();

    const std::wstring m_path;
    HMODULE m_hModule;
    GetClassObjectFunction m_pfnGetClassObject = nullptr;
    EntryFunction m_pfnCanUnloadNow = nullptr;
    EntryFunction m_pfnRegisterServer = nullptr;
    EntryFunction m_pfnUnregisterServer = nullptr;
};

// regsvr32 on a module, silent (no message box to wait on): its exit code, 0
// for success, or -1 if it could not be run or did not end within a minute.
int RunRegsvr32(const std::wstring& modulePath, bool bUnregister);
