#include "diag/user_language.h"

#include <cstring>

#include "diag/user_setting.h"

namespace diag {

Language UserLanguage() {
    char forced[4];
    if (ReadUserText("Language", forced, sizeof forced)) {
        if (std::strcmp(forced, "zh") == 0)
            return Language::Chinese;
        if (std::strcmp(forced, "en") == 0)
            return Language::English;
    }
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? Language::Chinese
                                                                     : Language::English;
}

} // namespace diag
