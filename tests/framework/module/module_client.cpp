#include "tests/framework/module/module_client.h"

std::wstring TestModulePath() {
    WCHAR program[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring path(program, length);
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"lux5_framework_test.ax";
}

const CModuleClient& TestModule() {
    static CModuleClient module(TestModulePath());
    return module;
}
