#include "bench/wine/bench_args.h"

std::optional<std::int64_t> ParseBoundedInteger(const wchar_t* text, std::int64_t low,
                                                std::int64_t high) {
    if (!text || !*text)
        return std::nullopt;
    std::int64_t value = 0;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p < L'0' || *p > L'9')
            return std::nullopt;
        value = value * 10 + (*p - L'0');
        // Checked at every digit, so that a long number cannot overflow.
        if (value > high)
            return std::nullopt;
    }
    if (value < low)
        return std::nullopt;
    return value;
}
