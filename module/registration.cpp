// What regsvr32 calls: the filter's extension and protocol, then the
// framework's registration of both classes and of the filter with the mapper.

#include <windows.h>
#include <olectl.h>

#include "framework/registration.h"
#include "module/source_filter_keys.h"

STDAPI DllRegisterServer() {
    WriteSourceFilterKeys(CFilterClsidText());
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer() {
    RemoveExtensionKey();
    RemoveProtocolEntry(CFilterClsidText());
    return AMovieDllRegisterServer2(FALSE);
}
