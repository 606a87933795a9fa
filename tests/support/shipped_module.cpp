#include "tests/support/shipped_module.h"

#include <algorithm>

std::wstring ShippedModulePath() {
    // The build's Unix path; Wine maps drive Z: to the Unix root.
    const char* pUnixPath = LUX5_SHIPPED_MODULE;
    std::wstring path = L"Z:" + std::wstring(pUnixPath, pUnixPath + lstrlenA(pUnixPath));
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

const CModuleClient& ShippedModule() {
    static CModuleClient module(ShippedModulePath());
    return module;
}

int Regsvr32(bool bUnregister) {
    return RunRegsvr32(ShippedModulePath(), bUnregister);
}
