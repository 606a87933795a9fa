#include "diag/trace_setting.h"

#include "diag/user_setting.h"

namespace diag {
namespace {

// The variable's value, if it is set.
bool ReadVariable(const char* name, char* buffer, DWORD size) {
    const DWORD length = GetEnvironmentVariableA(name, buffer, size);
    return length > 0 && length < size;
}

} // namespace

TraceSetting UserTraceSetting() {
    TraceSetting setting;
    char value[16];
    DWORD trace = 0;
    if (ReadVariable("LUX5_TRACE", value, sizeof value))
        setting.bOn = value[0] != '0' || value[1] != '\0';
    else
        setting.bOn = ReadUserSetting("Trace", &trace) && trace != 0;
    if (!ReadVariable("LUX5_TRACE_PATH", setting.szPath, sizeof setting.szPath) &&
        !ReadUserText("TracePath", setting.szPath, sizeof setting.szPath))
        setting.szPath[0] = '\0';
    return setting;
}

} // namespace diag
