// What a player of this program's kind (32-bit or 64-bit) finds of the filter:
// whether COM creates it, which file COM loaded for it, and whether the
// filter mapper offers it. One "name=value" line each, for scripts and tests:
//   kind=32|64
//   create=0xXXXXXXXX      CoCreateInstance's HRESULT
//   module=<path>          the luX5NetSource.ax in this process, or empty
//   mapper=found|missing   the mapper's video sources of at least the
//                          filter's merit, 0x00200000, include it
//   protocol=<CLSID>       the source a player's graph manager takes from the
//                          registry for LUX5://127.0.0.1:9001, or empty
//   extension=<CLSID>      the same for a file C:\media\live.lux5
// Exit code: 0 when created and found, by the mapper and by both lookups, 1
// otherwise, 2 on usage or COM failure.

#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "filter/net_source_ids.h"
#include "framework/com_apartment.h"
#include "framework/com_ptr.h"
#include "tests/support/class_registry.h"
#include "tests/support/source_lookup.h"

namespace {

constexpr wchar_t kModuleName[] = L"luX5NetSource.ax";
// The merit the filter registers with; the platform's headers call this value
// MERIT_DO_NOT_USE, and the mapper finds nothing below the merit it is asked for.
constexpr DWORD kFilterMerit = 0x00200000;

// The full path of the module loaded into this process under that name.
std::wstring LoadedModulePath() {
    HMODULE hModule = GetModuleHandleW(kModuleName);
    if (!hModule)
        return std::wstring();
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(hModule, path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

// What this program's view of the registry names as the source for the name.
std::string SourceFor(const wchar_t* pName) {
    const std::optional<std::wstring> clsid = testing_support::SourceFilterFor(pName);
    return clsid ? std::string(clsid->begin(), clsid->end()) : std::string();
}

// As a player reads the entry: a CLSID in its text form, in any case.
bool NamesTheFilter(const std::string& clsid) {
    const std::wstring text(clsid.begin(), clsid.end());
    CLSID named = CLSID_NULL;
    return SUCCEEDED(CLSIDFromString(text.c_str(), &named)) && named == CLSID_NetSource;
}

bool MapperFindsTheFilter() {
    testing_support::CMappedFilters found = testing_support::MappedFilterNames(
        CLSID_NetSource, MEDIATYPE_Video, GUID_NULL, kFilterMerit);
    return SUCCEEDED(found.hr) && !found.names.empty();
}

// Each step's outcome in one report; the filter stays alive while its
// module's path is read, so that COM cannot have unloaded it yet.
int Probe() {
    ComPtr<IBaseFilter> filter;
    const HRESULT hrCreate = CoCreateInstance(CLSID_NetSource, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IBaseFilter, filter.OutVoid());
    const std::wstring modulePath = LoadedModulePath();
    const bool bMapped = MapperFindsTheFilter();
    const std::string protocol = SourceFor(L"LUX5://127.0.0.1:9001");
    const std::string extension = SourceFor(L"C:\\media\\live.lux5");
    std::printf("kind=%d\n", int(sizeof(void*) * 8));
    std::printf("create=0x%08lX\n", static_cast<unsigned long>(hrCreate));
    std::printf("module=%ls\n", modulePath.c_str());
    std::printf("mapper=%s\n", bMapped ? "found" : "missing");
    std::printf("protocol=%s\n", protocol.c_str());
    std::printf("extension=%s\n", extension.c_str());
    return SUCCEEDED(hrCreate) && bMapped && NamesTheFilter(protocol) && NamesTheFilter(extension)
               ? 0
               : 1;
}

} // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: filter_probe\n");
        return 2;
    }
    // Plain "\n" line ends, as on every other host that reads these lines.
    _setmode(_fileno(stdout), _O_BINARY);
    CComApartment com;
    if (FAILED(com.Result())) {
        std::fprintf(stderr, "filter_probe: CoInitializeEx failed: 0x%08lX\n",
                     static_cast<unsigned long>(com.Result()));
        return 2;
    }
    return Probe();
}
