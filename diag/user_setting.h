#pragma once

// The user's settings of the module: DWORD values under one key of
// HKEY_CURRENT_USER, the only place that names it.

#include <windows.h>

namespace diag {

constexpr char kUserSettingsKey[] = "Software\\luX5NetSource";

// The value of that name, if there is one and it is a DWORD.
bool ReadUserSetting(const char* name, DWORD* pValue);

} // namespace diag
