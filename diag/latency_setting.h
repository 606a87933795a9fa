#pragma once

// The latency the pins stamp their samples with, when the user sets it: the
// DWORD value "LatencyMilliseconds" under
// HKEY_CURRENT_USER\Software\luX5NetSource, in milliseconds. Without it (or
// with one of another type) the receiver's measure holds. Read as each pin
// starts a run.

#include <cstdint>
#include <optional>

namespace diag {

std::optional<std::uint32_t> LatencyMillisecondsSetting();

} // namespace diag
