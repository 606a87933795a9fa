#pragma once

// The user's settings of the module: DWORD values, and a path, under one
// key of HKEY_CURRENT_USER, the only place that names it.

#include <windows.h>

namespace diag {

constexpr char kUserSettingsKey[] = "Software\\luX5NetSource";

// The value of that name, if there is one and it is a DWORD.
bool ReadUserSetting(const char* name, DWORD* pValue);

// The string value of that name, if there is one that fits size bytes with
// its terminating zero.
bool ReadUserText(const char* name, char* buffer, DWORD size);

} // namespace diag
