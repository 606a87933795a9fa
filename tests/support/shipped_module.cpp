#include "tests/support/shipped_module.h"

#include <dshow.h>
#include <uuids.h>

#include <algorithm>

#include "filter/net_source_ids.h"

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

testing_support::ModuleUnderTest ShippedModuleUnderTest() {
    return {
        "the shipped module",
        ShippedModule,
        {
            {"filter", &CLSID_NetSource, &IID_IBaseFilter, &IID_IPropertyPage, L"luX5NetSource"},
            {"page", &CLSID_NetSourceProp, &IID_IPropertyPage, &IID_IBaseFilter,
             L"luX5NetSource Property Page"},
            {"status page", &CLSID_NetSourceStatusPage, &IID_IPropertyPage, &IID_IBaseFilter,
             L"luX5NetSource Status Page"},
        },
        // Its interfaces' ids are no classes.
        {&IID_INetSourceStatistics, &IID_INetSourceStatus},
        &CLSID_NetSource,
        L"luX5NetSource",
        {
            {"video output at its merit", &MEDIATYPE_Video, &GUID_NULL, 0x00200000, FALSE, 1},
            {"audio output at its merit", &MEDIATYPE_Audio, &GUID_NULL, 0x00200000, FALSE, 1},
            {"above its merit", &MEDIATYPE_Video, &GUID_NULL, 0x00200001, FALSE, 0},
            {"other major type", &MEDIATYPE_Stream, &GUID_NULL, 0, FALSE, 0},
            {"with an input pin", &MEDIATYPE_Video, &GUID_NULL, 0, TRUE, 0},
        },
    };
}
