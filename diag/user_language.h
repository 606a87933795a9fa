#pragma once

// The language of the module's words to the user. The string value
// "Language" under HKEY_CURRENT_USER\Software\luX5NetSource, "zh" or "en",
// forces one; without it, or with another value, the user's UI language
// decides: Chinese for Chinese, English for every other. It is read each
// time words are chosen, so a change needs no restart. Natively the locale
// of messages decides (the first set of LC_ALL, LC_MESSAGES and LANG).

namespace diag {

enum class Language { Chinese, English };

Language UserLanguage();

} // namespace diag
