#include "tests/framework/module/module_client.h"

namespace {

template <class Function> Function FindExport(HMODULE hModule, const char* pName) {
    if (!hModule)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(hModule, pName)));
}

} // namespace

CTestModule::CTestModule()
    : m_hModule(LoadLibraryW(Path().c_str())),
      m_pfnGetClassObject(FindExport<GetClassObjectFunction>(m_hModule, "DllGetClassObject")),
      m_pfnCanUnloadNow(FindExport<EntryFunction>(m_hModule, "DllCanUnloadNow")),
      m_pfnRegisterServer(FindExport<EntryFunction>(m_hModule, "DllRegisterServer")),
      m_pfnUnregisterServer(FindExport<EntryFunction>(m_hModule, "DllUnregisterServer")) {}

CTestModule::~CTestModule() {
    if (m_hModule)
        FreeLibrary(m_hModule);
}

bool CTestModule::IsLoaded() const {
    return m_pfnGetClassObject && m_pfnCanUnloadNow && m_pfnRegisterServer &&
           m_pfnUnregisterServer && FindExport<FARPROC>(m_hModule, "DllMain");
}

HRESULT CTestModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const {
    return m_pfnGetClassObject(rclsid, riid, ppv);
}

HRESULT CTestModule::CanUnloadNow() const {
    return m_pfnCanUnloadNow();
}

HRESULT CTestModule::RegisterServer() const {
    return m_pfnRegisterServer();
}

HRESULT CTestModule::UnregisterServer() const {
    return m_pfnUnregisterServer();
}

std::wstring CTestModule::Path() {
    WCHAR program[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring path(program, length);
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"lux5_framework_test.ax";
}

const CTestModule& TestModule() {
    static CTestModule module;
    return module;
}
