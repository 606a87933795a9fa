#include "tests/support/user_setting.h"

#include <gtest/gtest.h>

namespace {

// As users write it, not taken from the module: a test must see a module
// that reads another key.
constexpr char kKey[] = "Software\\luX5NetSource";

} // namespace

CUserSetting::CUserSetting(const char* name, std::optional<DWORD> value) : m_name(name) {
    HKEY hKey = nullptr;
    m_bKeyExisted = RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &hKey) == 0;
    if (hKey)
        RegCloseKey(hKey);
    DWORD old = 0, size = sizeof old;
    if (RegGetValueA(HKEY_CURRENT_USER, kKey, m_name, RRF_RT_REG_DWORD, nullptr, &old, &size) ==
        ERROR_SUCCESS)
        m_old = old;
    Apply(value);
}

CUserSetting::~CUserSetting() {
    Apply(m_old);
    if (!m_bKeyExisted)
        RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
}

void CUserSetting::Apply(std::optional<DWORD> value) {
    if (value)
        EXPECT_EQ(ERROR_SUCCESS, RegSetKeyValueA(HKEY_CURRENT_USER, kKey, m_name, REG_DWORD,
                                                 &*value, sizeof *value));
    else
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kKey, m_name);
}

CUserText::CUserText(const char* name, std::optional<std::string> value) : m_name(name) {
    HKEY hKey = nullptr;
    m_bKeyExisted = RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &hKey) == 0;
    if (hKey)
        RegCloseKey(hKey);
    char old[260];
    DWORD size = sizeof old;
    if (RegGetValueA(HKEY_CURRENT_USER, kKey, m_name, RRF_RT_REG_SZ, nullptr, old, &size) ==
        ERROR_SUCCESS)
        m_old = old;
    Apply(value);
}

CUserText::~CUserText() {
    Apply(m_old);
    if (!m_bKeyExisted)
        RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
}

void CUserText::Apply(const std::optional<std::string>& value) {
    if (value)
        EXPECT_EQ(ERROR_SUCCESS, RegSetKeyValueA(HKEY_CURRENT_USER, kKey, m_name, REG_SZ,
                                                 value->c_str(), DWORD(value->size() + 1)));
    else
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kKey, m_name);
}
