/*
 * Holds the module's instance handle, null until it is set.
 */
#include "framework/module_instance.h"

HINSTANCE g_hInst = nullptr;
