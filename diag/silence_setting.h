#pragma once

// How long a server may stay silent while the filter streams before the
// broadcast counts as ended: the DWORD value "EndAfterSilenceSeconds" under
// HKEY_CURRENT_USER\Software\luX5NetSource, in seconds, 0 for never. No
// value, or one of another type, gives the default. The receiver asks for it
// as each run starts.

#include <cstdint>

namespace diag {

constexpr std::uint32_t kDefaultEndAfterSilenceSeconds = 10;

std::uint32_t EndAfterSilenceSeconds();

} // namespace diag
