#pragma once

#include <cstdint>

// Index in text of the first occurrence of needle (both zero-terminated ANSI,
// compared case-sensitively). When there is none: -1 if the rest of the text
// became shorter than the needle first, otherwise -2 (so -2 for an empty text
// and for a one-character needle that does not occur). An empty needle is found
// at 0 in any text that is not empty.
std::int32_t FindString(const char* needle, const char* text);
