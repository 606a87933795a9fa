// The framework's test module: the test source filter and the test property
// page as one in-process server, with the entry points a shipped module has.

#include <windows.h>
#include <olectl.h>
#include <uuids.h>

#include "framework/class_factory.h"
#include "framework/registration.h"
#include "tests/framework/module/test_page.h"
#include "tests/support/graph/test_source.h"
#include "tests/support/graph/test_ids.h"

namespace {

const AMOVIESETUP_MEDIATYPE kOutTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_TestStream}};

// The setup structures take the pin name as non-const text.
WCHAR kOutPinName[] = L"Out";

const AMOVIESETUP_PIN kTestSourcePins[] = {
    {kOutPinName, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kOutTypes}};

const AMOVIESETUP_FILTER kTestSourceSetup = {&CLSID_TestSource, L"luX5 Test Source", MERIT_UNLIKELY,
                                             1, kTestSourcePins};

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"luX5 Test Source", &CLSID_TestSource, CTestSource::CreateInstance, nullptr,
     &kTestSourceSetup},
    {L"luX5 Test Page", &CLSID_TestPage, CTestPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved) {
    return DllEntryPoint(hInstance, dwReason, pReserved);
}

STDAPI DllRegisterServer() {
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer() {
    return AMovieDllRegisterServer2(FALSE);
}
