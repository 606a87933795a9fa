// The test module as a file: it exports exactly the five entry points of an
// in-process server, by name, and needs no DLL but the system's (the C and
// C++ runtimes are linked in).

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "tests/framework/module/module_client.h"

namespace {

// A module handle is the address where the image is mapped, which begins with the DOS header;
// e_lfanew is the offset from there to the NT headers. The reference points into the image, so it
// is valid only while the module stays loaded.
const IMAGE_DATA_DIRECTORY& Directory(HMODULE hModule, int entry) {
    auto* pBase = reinterpret_cast<const BYTE*>(hModule);
    auto* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
    auto* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
    return pNt->OptionalHeader.DataDirectory[entry];
}

// Relative virtual addresses count from the image base. In a loaded module a plain addition is
// enough, with no lookup in the section table.
template <class T> const T* At(HMODULE hModule, DWORD rva) {
    return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(hModule) + rva);
}

// Import names differ in case between linkers and libraries, so KERNEL32.dll has to match
// kernel32.dll. The lambda takes unsigned char because tolower is undefined for negative values.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

TEST(ModuleImageTest, ExportsExactlyTheFiveEntryPointsByName) {
    HMODULE hModule = TestModule().Handle();
    ASSERT_NE(nullptr, hModule);
    const IMAGE_DATA_DIRECTORY& directory = Directory(hModule, IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(0u, directory.VirtualAddress);
    auto* pExports = At<IMAGE_EXPORT_DIRECTORY>(hModule, directory.VirtualAddress);
    // No export that has only an ordinal.
    EXPECT_EQ(pExports->NumberOfFunctions, pExports->NumberOfNames);

    std::set<std::string> names;
    // An array of relative addresses, one for each name, so each entry needs a second conversion.
    auto* pNames = At<DWORD>(hModule, pExports->AddressOfNames);
    for (DWORD i = 0; i < pExports->NumberOfNames; ++i)
        names.insert(At<char>(hModule, pNames[i]));
    const std::set<std::string> expected = {"DllCanUnloadNow", "DllGetClassObject", "DllMain",
                                            "DllRegisterServer", "DllUnregisterServer"};
    EXPECT_EQ(expected, names);
}

TEST(ModuleImageTest, ImportsOnlySystemDlls) {
    HMODULE hModule = TestModule().Handle();
    ASSERT_NE(nullptr, hModule);
    const IMAGE_DATA_DIRECTORY& directory = Directory(hModule, IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(0u, directory.VirtualAddress);
    const std::set<std::string> system = {"advapi32.dll", "comctl32.dll", "gdi32.dll",
                                          "kernel32.dll", "msvcrt.dll",   "ole32.dll",
                                          "oleaut32.dll", "user32.dll"};
    int count = 0;
    // The descriptor array carries no length; an entry whose Name is zero ends it.
    for (auto* pImport = At<IMAGE_IMPORT_DESCRIPTOR>(hModule, directory.VirtualAddress);
         pImport->Name != 0; ++pImport, ++count) {
        std::string name = Lower(At<char>(hModule, pImport->Name));
        EXPECT_TRUE(system.count(name)) << name;
    }
    // Without this, an empty import table would pass with nothing checked.
    EXPECT_GT(count, 0);
}

} // namespace
