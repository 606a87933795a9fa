#pragma once

// The user's language setting as the tests vary it: forced to Chinese or
// English, not set, or set to what forces nothing. Without a forcing value
// the words follow the user's UI language, which a test run is started with
// (LC_ALL under Wine, the locale natively) and names in LUX5_TEST_UI_LANGUAGE
// ("zh" or "en", English when unset).

#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

struct LanguageCase {
    const char* name;
    std::optional<std::string> setting; // the value "Language", none: no value
};

inline void PrintTo(const LanguageCase& c, std::ostream* os) {
    *os << c.name;
}

inline bool RunsInChinese() {
    const char* language = std::getenv("LUX5_TEST_UI_LANGUAGE");
    return language && std::strcmp(language, "zh") == 0;
}

inline bool ExpectsChinese(const LanguageCase& c) {
    if (c.setting == "zh")
        return true;
    if (c.setting == "en")
        return false;
    return RunsInChinese();
}

inline const LanguageCase kLanguageCases[] = {
    {"ForcedChinese", "zh"},
    {"ForcedEnglish", "en"},
    {"UiLanguage", std::nullopt},
    {"UnknownValueFollowsUi", "fr"},
};
