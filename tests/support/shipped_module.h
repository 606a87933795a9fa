#pragma once

// The shipped module as its clients see it: the built luX5NetSource.ax,
// loaded by its path and reached only through its exports; and regsvr32 on it.

#include "tests/support/module_client.h"
#include "tests/support/module_under_test.h"

// The module's full path as Windows programs see it.
std::wstring ShippedModulePath();

// The module, loaded once for the test program.
const CModuleClient& ShippedModule();

// regsvr32 on the module (RunRegsvr32).
int Regsvr32(bool bUnregister);

// The module with its three classes, for the shared class-factory and
// registration checks.
testing_support::ModuleUnderTest ShippedModuleUnderTest();
