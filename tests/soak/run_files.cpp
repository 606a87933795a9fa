#include "tests/soak/run_files.h"

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace soak {
namespace {

template <typename Number> std::optional<Number> Parse(const std::string& text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// "name=value name=value ..."
std::map<std::string, std::string> Words(const std::string& line) {
    std::map<std::string, std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        const auto equals = word.find('=');
        if (equals != std::string::npos)
            words[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return words;
}

std::optional<StatsLine> StatsOf(const std::string& line) {
    auto words = Words(line);
    StatsLine s;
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
    const auto video = Parse<std::uint64_t>(words["video"]);
    const auto audio = Parse<std::uint64_t>(words["audio"]);
    if (!video || !audio)
        return std::nullopt;
    s.video = *video;
    s.audio = *audio;
    return s;
}

// The text after "name": in one line of --frames output.
std::string JsonValue(const std::string& line, const char* name) {
    const std::string key = std::string("\"") + name + "\":";
    const auto at = line.find(key);
    if (at == std::string::npos)
        return {};
    const auto begin = at + key.size();
    if (begin < line.size() && line[begin] == '"') {
        const auto end = line.find('"', begin + 1);
        return end == std::string::npos ? std::string() : line.substr(begin + 1, end - begin - 1);
    }
    const auto end = line.find_first_of(",}", begin);
    return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::optional<e2e::Sample> SampleOf(const std::string& line) {
    const std::string stream = JsonValue(line, "stream");
    const auto start = Parse<std::int64_t>(JsonValue(line, "start"));
    const auto stop = Parse<std::int64_t>(JsonValue(line, "stop"));
    const auto size = Parse<std::uint32_t>(JsonValue(line, "size"));
    const std::string sync = JsonValue(line, "sync");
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

template <typename Item, typename Reader>
std::optional<std::vector<Item>> ReadLines(const std::string& path, Reader read) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::vector<Item> items;
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        const auto item = read(line);
        if (!item)
            return std::nullopt;
        items.push_back(*item);
    }
    return items;
}

} // namespace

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
    const auto end = serverOutput.find_first_not_of("0123456789", begin);
    return Parse<std::uint64_t>(serverOutput.substr(begin, end - begin));
}

} // namespace soak
