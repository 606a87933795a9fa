/*
 * Turns the text left by a run into typed values: statistics lines, recorded samples and the frame
 * count in the server's output. The two file readers hand their line parser to ReadLines, which
 * gives up on the whole file at the first line that does not parse. FramesServed searches a text
 * already in memory instead. All numbers pass through Parse, so a damaged value ends as an empty
 * optional and not as a wrong number.
 */
#include "tests/soak/run_files.h"

#include <charconv>

#include "tests/support/e2e/run_lines.h"

namespace soak {
namespace {

using e2e::JsonValue;
using e2e::Words;

// The whole text must be the number: "12 " and "12x" fail, as does a value too large for the type
// or a minus sign for an unsigned one.
template <typename Number> std::optional<Number> Parse(const std::string& text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<StatsLine> StatsOf(const std::string& line) {
    auto words = Words(line);
    StatsLine s;
    // numbers and names go together by index, so a new value needs a place at the same position in
    // both, and the loop bound below has to grow with them.
    double* numbers[] = {&s.elapsed,      &s.workingSet, &s.peakWorkingSet,
                         &s.privateBytes, &s.handles,    &s.threads};
    const char* names[] = {"elapsed", "working_set", "peak_working_set",
                           "private", "handles",     "threads"};
    for (int i = 0; i < 6; ++i) {
        const auto value = Parse<double>(words[names[i]]);
        if (!value)
            return std::nullopt;
        *numbers[i] = *value;
    }
    // The counts are read as integers, since a double is exact only up to 2^53.
    const auto video = Parse<std::uint64_t>(words["video"]);
    const auto audio = Parse<std::uint64_t>(words["audio"]);
    if (!video || !audio)
        return std::nullopt;
    s.video = *video;
    s.audio = *audio;
    return s;
}

std::optional<e2e::Sample> SampleOf(const std::string& line) {
    const std::string stream = JsonValue(line, "stream");
    const auto start = Parse<std::int64_t>(JsonValue(line, "start"));
    const auto stop = Parse<std::int64_t>(JsonValue(line, "stop"));
    const auto size = Parse<std::uint32_t>(JsonValue(line, "size"));
    const std::string sync = JsonValue(line, "sync");
    // stream and sync are checked for both of their spellings here because the construction below
    // takes anything but "video" as audio and anything but "true" as false.
    if ((stream != "video" && stream != "audio") || !start || !stop || !size ||
        (sync != "true" && sync != "false"))
        return std::nullopt;
    return e2e::Sample{stream == "video" ? e2e::Stream::Video : e2e::Stream::Audio,
                       *start,
                       *stop,
                       sync == "true",
                       *size,
                       JsonValue(line, "crc32")};
}

// Every non-empty line read into an item; nothing when one does not parse.
template <typename Item, typename Reader>
std::optional<std::vector<Item>> ReadLines(const std::string& path, Reader read) {
    // An unreadable file gives nothing, while a file without any non-empty line gives an empty
    // list; callers can tell the two apart.
    const auto lines = e2e::NonEmptyLines(path);
    if (!lines)
        return std::nullopt;
    std::vector<Item> items;
    for (const std::string& line : *lines) {
        const auto item = read(line);
        if (!item)
            return std::nullopt;
        items.push_back(*item);
    }
    return items;
}

} // namespace

// A file whose last line was cut off in mid-number or mid-field can therefore yield nothing,
// however many good lines come before it.
std::optional<std::vector<StatsLine>> ReadStatsLines(const std::string& path) {
    return ReadLines<StatsLine>(path, StatsOf);
}

std::optional<std::vector<e2e::Sample>> ReadRecordedSamples(const std::string& path) {
    return ReadLines<e2e::Sample>(path, SampleOf);
}

std::optional<std::uint64_t> FramesServed(const std::string& serverOutput) {
    const std::string key = "frames served ";
    const auto at = serverOutput.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    const auto begin = at + key.size();
    // If the digits run to the end of the text, end is npos and substr simply takes the rest.
    // "frames served 1234, ..." gives 1234; with no digit after the key the piece is empty and
    // Parse returns nothing.
    const auto end = serverOutput.find_first_not_of("0123456789", begin);
    return Parse<std::uint64_t>(serverOutput.substr(begin, end - begin));
}

} // namespace soak
