#pragma once

// A COM server module as the shared class-factory and registration checks
// see it: how to reach it, its classes, and how the filter mapper finds its
// filter once it is registered. The framework's test module and the shipped
// module each describe themselves this way and run the same checks.

#include <windows.h>

#include <cstddef>
#include <ostream>
#include <vector>

#include "tests/support/module_client.h"

namespace testing_support {

struct ModuleClass {
    const char* name;
    const CLSID* clsid;
    const IID* has;       // an interface its objects have
    const IID* lacks;     // and one they lack
    const wchar_t* title; // the class key's default value once registered
};

// One query of the filter mapper and how many entries of the filter it finds.
struct MapperCase {
    const char* name;
    const GUID* major;
    const GUID* subtype;
    DWORD dwMerit;
    BOOL bInputNeeded;
    std::size_t expected;
};

struct ModuleUnderTest {
    const char* name;
    const CModuleClient& (*module)();
    std::vector<ModuleClass> classes; // at least two
    // Ids that are no class of the module although it knows them.
    std::vector<const GUID*> notClasses;
    const CLSID* filter;                 // the class the mapper finds
    const wchar_t* filterName;           // under this name
    std::vector<MapperCase> mapperCases; // the first one finds it
};

inline void PrintTo(const ModuleUnderTest& module, std::ostream* os) {
    *os << module.name;
}

} // namespace testing_support
