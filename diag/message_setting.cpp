#include "diag/message_setting.h"

#include <windows.h>

namespace diag {

bool MessageBoxesWanted() {
    DWORD value = 1;
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, "Software\\luX5NetSource", "ShowMessages", RRF_RT_REG_DWORD,
                     nullptr, &value, &size) != ERROR_SUCCESS)
        return true;
    return value != 0;
}

} // namespace diag
