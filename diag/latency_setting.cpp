#include "diag/latency_setting.h"

#include "diag/user_setting.h"

namespace diag {

std::optional<std::uint32_t> LatencyMillisecondsSetting() {
    DWORD milliseconds = 0;
    if (!ReadUserSetting("LatencyMilliseconds", &milliseconds))
        return std::nullopt;
    return milliseconds;
}

} // namespace diag
