#pragma once

// Text for the standard handles: UTF-8 bytes into files and pipes, wide
// characters to a console (which would take bytes in its own code page).

#include <string>
#include <string_view>

namespace console {

std::string Utf8(std::wstring_view text);
void WriteOut(std::wstring_view text);
void WriteErr(std::wstring_view text);
// Whether stderr is a console, where a line can be rewritten in place.
bool ErrIsConsole();

} // namespace console
