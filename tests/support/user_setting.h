#pragma once

// One of the module's per-user settings (a DWORD under HKCU's key of the
// module) for the length of a test, no value for std::nullopt; what was
// there before is put back, and a key the test made goes again.

#include <windows.h>

#include <optional>
#include <string>

class CUserSetting {
  public:
    CUserSetting(const char* name, std::optional<DWORD> value);
    ~CUserSetting();
    CUserSetting(const CUserSetting&) = delete;
    CUserSetting& operator=(const CUserSetting&) = delete;

  private:
    void Apply(std::optional<DWORD> value);

    const char* m_name;
    bool m_bKeyExisted = false;
    std::optional<DWORD> m_old;
};

// The same for a string value, the language's.
class CUserText {
  public:
    CUserText(const char* name, std::optional<std::string> value);
    ~CUserText();
    CUserText(const CUserText&) = delete;
    CUserText& operator=(const CUserText&) = delete;

  private:
    void Apply(const std::optional<std::string>& value);

    const char* m_name;
    bool m_bKeyExisted = false;
    std::optional<std::string> m_old;
};
