#include "tests/support/e2e/run_lines.h"

#include <fstream>
#include <sstream>

namespace e2e {

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::vector<std::string>> NonEmptyLines(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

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

} // namespace e2e
