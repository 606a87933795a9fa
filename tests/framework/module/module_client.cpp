/*
 * Locates the framework's test module beside the running program, loads it once, and describes its
 * classes for the shared checks. TestModuleUnderTest passes TestModule as a function, so building
 * the description does not itself load the module.
 */
#include "tests/framework/module/module_client.h"

#include <dshow.h>
#include <uuids.h>

#include "tests/support/graph/test_ids.h"

std::wstring TestModulePath() {
    WCHAR program[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring path(program, length);
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"lux5_framework_test.ax";
}

const CModuleClient& TestModule() {
    // A function-local static, so the module is loaded at the first call and later calls share
    // that one instance.
    static CModuleClient module(TestModulePath());
    return module;
}

testing_support::ModuleUnderTest TestModuleUnderTest() {
    return {
        "the framework's test module",
        TestModule,
        {
            {"test source", &CLSID_TestSource, &IID_IBaseFilter, &IID_IPropertyPage,
             L"luX5 Test Source"},
            {"test page", &CLSID_TestPage, &IID_IPropertyPage, &IID_IBaseFilter, L"luX5 Test Page"},
        },
        {},
        &CLSID_TestSource,
        L"luX5 Test Source",
        {
            {"its type and merit", &MEDIATYPE_Video, &MEDIASUBTYPE_TestStream, MERIT_UNLIKELY,
             FALSE, 1},
            {"any merit", &MEDIATYPE_Video, &MEDIASUBTYPE_TestStream, 0, FALSE, 1},
            {"above its merit", &MEDIATYPE_Video, &MEDIASUBTYPE_TestStream, MERIT_UNLIKELY + 1,
             FALSE, 0},
            {"other subtype", &MEDIATYPE_Video, &MEDIASUBTYPE_RGB24, 0, FALSE, 0},
            {"other major type", &MEDIATYPE_Audio, &MEDIASUBTYPE_TestStream, 0, FALSE, 0},
        },
    };
}
