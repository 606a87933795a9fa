// The module's entry: starts Winsock for the receiver thread when the module
// is loaded, and hands every call on to the framework's entry, which records
// the module instance for registration and the property page.

#include <winsock2.h>
#include <windows.h>

#include "diag/user_output.h"
#include "framework/class_factory.h"

namespace {

constexpr WORD kWinsockVersion = 0x0202;

// Once per load of the module and never shut down: the receiver may still use
// its socket while the process ends. A failure shows later as failing sockets.
void StartWinsock() {
    WSADATA data;
    WSAStartup(kWinsockVersion, &data);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved) {
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        diag::DebugLine("DLL_PROCESS_ATTACH\n");
        StartWinsock();
        break;
    case DLL_PROCESS_DETACH:
        diag::DebugLine("DLL_PROCESS_DETACH\n");
        break;
    default:
        break;
    }
    return DllEntryPoint(hInstance, dwReason, pReserved);
}
