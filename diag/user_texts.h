#pragma once

// The module's words to the user, each in Chinese and in English, in one
// table in code rather than a string resource: the receiver that shows the
// boxes is portable and built where there are no resources, the language is
// our own setting and not the thread's, and the recorder must know the
// boxes' texts in both languages. The Chinese texts of the boxes are the
// ones the filter has always shown. Debug lines are no part of this: they
// stay as they are.

#include <cstddef>

#include "diag/user_language.h"

namespace diag {

enum class UserText {
    // The receiver's boxes.
    HostNotFound, // one %ls: the host name, last
    NoAnswer,
    NoServer,
    TooManyConnections,
    // The address page.
    AddressLabel,
    // Why Load did not take a name (net/address/load_failure.h).
    AddressMalformed,
    AddressInvalid,
    NoAddressGiven,
    AddressFileMissing,
    AddressFileUnreadable,
    AddressFileTooLarge,
    AddressFileEmpty,
    AddressNotTaken,
};

const wchar_t* TextIn(UserText text, Language language);

// The text in the user's language, its %ls (if any) filled with argument.
void FormatUserText(UserText text, const wchar_t* argument, wchar_t* buffer, std::size_t size);

// Which of the boxes' texts, in either language, shown is: it begins with
// the text's part before its %ls, or is the whole text.
bool FindBoxText(const wchar_t* shown, UserText* pText);

} // namespace diag
