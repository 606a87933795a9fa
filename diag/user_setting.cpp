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

bool ReadUserText(const char* name, char* buffer, DWORD size) {
    DWORD bytes = size;
    return RegGetValueA(HKEY_CURRENT_USER, kUserSettingsKey, name, RRF_RT_REG_SZ, nullptr, buffer,
                        &bytes) == ERROR_SUCCESS;
}

} // namespace diag
