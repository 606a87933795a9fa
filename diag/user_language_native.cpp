#include "diag/user_language.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace diag {

// Natively there is no user setting: the locale of messages decides, found
// as the C library finds it.
Language UserLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && value[0])
            return std::strncmp(value, "zh", 2) == 0 ? Language::Chinese : Language::English;
    }
    return Language::English;
}

} // namespace diag
