/*
 * Compares needle at each index of text, lowest first.
 */
#include "net/address/find_string.h"

#include <cstring>

std::int32_t FindString(const char* needle, const char* text) {
    const std::size_t n = std::strlen(needle);
    const std::size_t h = std::strlen(text);
    for (std::size_t i = 0; i < h; ++i) {
        // Keeps memcmp inside text; i < h, so the subtraction cannot wrap.
        if (h - i < n)
            return -1;
        if (std::memcmp(text + i, needle, n) == 0)
            return std::int32_t(i);
    }
    return -2;
}
