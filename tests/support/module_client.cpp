#include "tests/support/module_client.h"

#include <utility>

namespace {

template <class Function> Function FindExport(HMODULE hModule, const char* pName) {
    if (!hModule)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(hModule, pName)));
}

// A process handle pair, closed when it goes out of scope.
class CProcess {
  public:
    explicit CProcess(const PROCESS_INFORMATION& info) : m_info(info) {}
    ~CProcess() {
        CloseHandle(m_info.hThread);
        CloseHandle(m_info.hProcess);
    }
    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    // The exit code, or -1 if it did not end within a minute.
    int Wait() const {
        DWORD code = DWORD(-1);
        if (WaitForSingleObject(m_info.hProcess, 60000) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(m_info.hProcess, &code))
            return -1;
        return int(code);
    }

  private:
    PROCESS_INFORMATION m_info;
};

} // namespace

CModuleClient::CModuleClient(std::wstring path)
    : m_path(std::move(path)), m_hModule(LoadLibraryW(m_path.c_str())),
      m_pfnGetClassObject(FindExport<GetClassObjectFunction>(m_hModule, "DllGetClassObject")),
      m_pfnCanUnloadNow(FindExport<EntryFunction>(m_hModule, "DllCanUnloadNow")),
      m_pfnRegisterServer(FindExport<EntryFunction>(m_hModule, "DllRegisterServer")),
      m_pfnUnregisterServer(FindExport<EntryFunction>(m_hModule, "DllUnregisterServer")) {}

CModuleClient::~CModuleClient() {
    if (m_hModule)
        FreeLibrary(m_hModule);
}

bool CModuleClient::IsLoaded() const {
    return m_pfnGetClassObject && m_pfnCanUnloadNow && m_pfnRegisterServer &&
           m_pfnUnregisterServer && FindExport<FARPROC>(m_hModule, "DllMain");
}

HRESULT CModuleClient::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const {
    return m_pfnGetClassObject(rclsid, riid, ppv);
}

HRESULT CModuleClient::CanUnloadNow() const {
    return m_pfnCanUnloadNow();
}

HRESULT CModuleClient::RegisterServer() const {
    return m_pfnRegisterServer();
}

HRESULT CModuleClient::UnregisterServer() const {
    return m_pfnUnregisterServer();
}

int RunRegsvr32(const std::wstring& modulePath, bool bUnregister) {
    std::wstring command = bUnregister ? L"regsvr32.exe /s /u \"" : L"regsvr32.exe /s \"";
    command += modulePath + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return -1;
    return CProcess(info).Wait();
}
