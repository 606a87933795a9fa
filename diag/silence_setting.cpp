#include "diag/silence_setting.h"

#include "diag/user_setting.h"

namespace diag {

std::uint32_t EndAfterSilenceSeconds() {
    DWORD seconds = kDefaultEndAfterSilenceSeconds;
    ReadUserSetting("EndAfterSilenceSeconds", &seconds);
    return seconds;
}

} // namespace diag
