// What regsvr32 calls: the filter's extension and protocol, then the
// framework's registration of both classes and of the filter with the mapper.

#include <windows.h>
#include <olectl.h>

#include <new>

#include "framework/registration.h"
#include "module/source_filter_keys.h"

namespace {

HRESULT Register() {
    CSourceFilterKeys keys;
    keys.Write();
    HRESULT hr = AMovieDllRegisterServer2(TRUE);
    // The framework has undone its part; a half-registered filter would
    // leave the extension and protocol naming a class that is not there.
    if (FAILED(hr))
        keys.Undo();
    return hr;
}

HRESULT Unregister() {
    CSourceFilterKeys keys;
    keys.Remove();
    HRESULT hr = AMovieDllRegisterServer2(FALSE);
    // Once this kind's class keys are gone: where a platform shares them
    // between the views, they must not count as the other kind's.
    keys.KeepForOtherKind();
    return hr;
}

// The keys' paths are strings: memory that runs out ends the call here
// with its error, never as an exception in the caller.
template <typename Step> HRESULT WithoutExceptions(Step step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace

STDAPI DllRegisterServer() {
    return WithoutExceptions(Register);
}

STDAPI DllUnregisterServer() {
    return WithoutExceptions(Unregister);
}
