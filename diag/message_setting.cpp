#include "diag/message_setting.h"

#include "diag/user_setting.h"

namespace diag {

bool MessageBoxesWanted() {
    DWORD value = 1;
    return !ReadUserSetting("ShowMessages", &value) || value != 0;
}

} // namespace diag
