#include "module/filter_setup.h"

#include <uuids.h>

#include <cstddef>
#include <cwchar>

#include "filter/net_source_ids.h"
#include "stream/pin_kind.h"

namespace {

// The mapper's value 0x00200000 is MERIT_DO_NOT_USE: the graph builder does not
// try the filter on its own; it comes in by CLSID, extension or protocol.
constexpr DWORD kNetSourceMerit = MERIT_DO_NOT_USE;
static_assert(kNetSourceMerit == 0x00200000);

constexpr std::size_t kMostPinName = 16;

// A pin of each stream kind, from its row.
struct SetupPins {
    SetupPins();

    // The setup structures take the pin names as non-const text.
    WCHAR names[kStreamKinds][kMostPinName] = {};
    AMOVIESETUP_MEDIATYPE types[kStreamKinds] = {};
    AMOVIESETUP_PIN pins[kStreamKinds] = {};
};

SetupPins::SetupPins() {
    for (int i = 0; i < kStreamKinds; ++i) {
        const PinKindRow& row = kPinKindRows[i];
        std::wcsncpy(names[i], row.pName, kMostPinName - 1);
        // Any subtype: the pins' exact formats are negotiated at connection.
        types[i] = {row.pMajorType, &MEDIASUBTYPE_NULL};
        // Name, rendered, output, zero, many, connects to filter and pin, media types.
        pins[i] = {names[i], FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &types[i]};
    }
}

const SetupPins g_setupPins;

} // namespace

const AMOVIESETUP_FILTER g_NetSourceSetup = {&CLSID_NetSource, L"luX5NetSource", kNetSourceMerit,
                                             kStreamKinds, g_setupPins.pins};
