/*
 * Loads the built module and calls it through function pointers looked up by name, and runs
 * regsvr32 on the same file in a child process. ShippedModule() gives the shared instance, loaded
 * on first use. Regsvr32 needs only the path, so it doesn't load the module into this process.
 */
#include "tests/module/shipped_module.h"

#include <algorithm>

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

    // Gives -1 on a timeout or a failed query, so a child's own exit code of -1 looks the same.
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

// m_hModule is declared first and so is set before the lookups use it; if loading fails,
// FindExport leaves every pointer null.
CShippedModule::CShippedModule()
    : m_hModule(LoadLibraryW(Path().c_str())),
      m_pfnGetClassObject(FindExport<GetClassObjectFunction>(m_hModule, "DllGetClassObject")),
      m_pfnCanUnloadNow(FindExport<EntryFunction>(m_hModule, "DllCanUnloadNow")),
      m_pfnRegisterServer(FindExport<EntryFunction>(m_hModule, "DllRegisterServer")),
      m_pfnUnregisterServer(FindExport<EntryFunction>(m_hModule, "DllUnregisterServer")) {}

CShippedModule::~CShippedModule() {
    if (m_hModule)
        FreeLibrary(m_hModule);
}

bool CShippedModule::IsLoaded() const {
    return m_pfnGetClassObject && m_pfnCanUnloadNow && m_pfnRegisterServer &&
           m_pfnUnregisterServer && FindExport<FARPROC>(m_hModule, "DllMain");
}

// Calls the pointer unchecked, as CanUnloadNow does: IsLoaded must have returned true first.
HRESULT CShippedModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const {
    return m_pfnGetClassObject(rclsid, riid, ppv);
}

HRESULT CShippedModule::CanUnloadNow() const {
    return m_pfnCanUnloadNow();
}

std::wstring CShippedModule::Path() {
    // The build's Unix path; Wine maps drive Z: to the Unix root.
    const char* pUnixPath = LUX5_SHIPPED_MODULE;
    // Widens byte by byte, which is right for ASCII paths only.
    std::wstring path = L"Z:" + std::wstring(pUnixPath, pUnixPath + lstrlenA(pUnixPath));
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

const CShippedModule& ShippedModule() {
    static CShippedModule module;
    return module;
}

int Regsvr32(bool bUnregister) {
    std::wstring command = bUnregister ? L"regsvr32.exe /s /u \"" : L"regsvr32.exe /s \"";
    command += CShippedModule::Path() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // CreateProcessW may write to its command line, hence the string's own buffer.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return -1;
    return CProcess(info).Wait();
}
