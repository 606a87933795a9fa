#include "module/filter_setup.h"

#include <uuids.h>

#include "filter/net_source_ids.h"

namespace {

// The mapper's value 0x00200000 is MERIT_DO_NOT_USE: the graph builder does not
// try the filter on its own; it comes in by CLSID, extension or protocol.
constexpr DWORD kNetSourceMerit = MERIT_DO_NOT_USE;
static_assert(kNetSourceMerit == 0x00200000);

// Any subtype: the pins' exact formats are negotiated at connection.
const AMOVIESETUP_MEDIATYPE kVideoType = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL};

// The setup structures take the pin names as non-const text.
WCHAR kVideoPinName[] = L"Video";
WCHAR kAudioPinName[] = L"Audio";

// Name, rendered, output, zero, many, connects to filter and pin, media types.
const AMOVIESETUP_PIN kNetSourcePins[] = {
    {kVideoPinName, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kVideoType},
    {kAudioPinName, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioType},
};

} // namespace

const AMOVIESETUP_FILTER g_NetSourceSetup = {&CLSID_NetSource, L"luX5NetSource", kNetSourceMerit, 2,
                                             kNetSourcePins};
