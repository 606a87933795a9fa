#pragma once

// What a soak run leaves behind, read back: the recorder's --frames and
// --stats files and the server's closing summary. A line that does not
// parse makes the whole file unreadable rather than a guess.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/e2e/recorded_media.h"

namespace soak {

// One line of the recorder's --stats file.
struct StatsLine {
    double elapsed = 0;
    double workingSet = 0, peakWorkingSet = 0, privateBytes = 0, handles = 0, threads = 0;
    std::uint64_t video = 0, audio = 0;
};

std::optional<std::vector<StatsLine>> ReadStatsLines(const std::string& path);
std::optional<std::vector<e2e::Sample>> ReadRecordedSamples(const std::string& path);
// The number after "frames served " in the server's summary.
std::optional<std::uint64_t> FramesServed(const std::string& serverOutput);

} // namespace soak
