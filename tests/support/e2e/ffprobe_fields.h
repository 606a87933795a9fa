#pragma once

// Reading ffprobe's compact output: "key=value|key=value" lines, and packet
// times in a stream's time base turned into 100 ns units.

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

namespace e2e {

inline std::map<std::string, std::string> CompactFields(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '|')) {
        const auto equals = field.find('=');
        if (equals != std::string::npos)
            fields[field.substr(0, equals)] = field.substr(equals + 1);
    }
    return fields;
}

// pts in a time base num/den, rounded to nearest with halves away from zero,
// as libavutil rescales.
inline std::int64_t ToReferenceTime(std::int64_t pts, std::int64_t num, std::int64_t den) {
    const __int128 scaled = __int128(pts) * num * 10000000;
    const __int128 half = den / 2;
    return std::int64_t(scaled >= 0 ? (scaled + half) / den : (scaled - half) / den);
}

} // namespace e2e
