#pragma once

#include <windows.h>

// The module's instance handle, recorded by DllEntryPoint when the module is
// loaded. Registration needs it for the module's path, property pages for
// their dialog and title resources.
extern HINSTANCE g_hInst;
