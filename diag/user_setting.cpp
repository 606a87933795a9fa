#include "diag/user_setting.h"

namespace diag {

bool ReadUserSetting(const char* name, DWORD* pValue) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, kUserSettingsKey, name, RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS)
        return false;
    *pValue = value;
    return true;
}

} // namespace diag
