#pragma once

// The test module as its clients see it: loaded by path from beside the test
// program, and reached only through its exports.

#include "tests/support/module_client.h"
#include "tests/support/module_under_test.h"

// The module's full path: this program's folder and its file name.
std::wstring TestModulePath();

// The module, loaded once for the test program.
const CModuleClient& TestModule();

// The module with its two classes, for the shared class-factory and
// registration checks.
testing_support::ModuleUnderTest TestModuleUnderTest();
