// The module's entry: hands every call on to the framework's entry, which
// records the module instance for registration and the property page.
// Winsock is not started here: the threads that use sockets start it
// themselves (net/transport/winsock_session.h), as nothing that may load other modules
// belongs under the loader lock.

#include <windows.h>

#include "diag/user_output.h"
#include "framework/class_factory.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved) {
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        diag::DebugLine("DLL_PROCESS_ATTACH\n");
        break;
    case DLL_PROCESS_DETACH:
        diag::DebugLine("DLL_PROCESS_DETACH\n");
        break;
    default:
        break;
    }
    return DllEntryPoint(hInstance, dwReason, pReserved);
}
