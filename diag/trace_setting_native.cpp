#include "diag/trace_setting.h"

#include <cstdlib>
#include <cstring>

namespace diag {

// Natively there is no user setting: the environment alone decides.
TraceSetting UserTraceSetting() {
    TraceSetting setting;
    const char* on = std::getenv("LUX5_TRACE");
    setting.bOn = on && on[0] && std::strcmp(on, "0") != 0;
    const char* path = std::getenv("LUX5_TRACE_PATH");
    if (path && std::strlen(path) < sizeof setting.szPath)
        std::strcpy(setting.szPath, path);
    return setting;
}

} // namespace diag
