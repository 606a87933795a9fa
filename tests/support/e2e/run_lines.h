#pragma once

// Reading the files a run leaves: whole, or line by line as the recorder's
// --frames lines (one JSON object a line) and its --stats lines ("name=value"
// words).

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// The file's non-empty lines; nothing when it cannot be opened.
std::optional<std::vector<std::string>> NonEmptyLines(const std::string& path);

// The "name=value" words of a line; other words are left out.
std::map<std::string, std::string> Words(const std::string& line);

// The value of "name": in a line of --frames output, without the quotes of a
// string; empty when the name is missing or its value is cut short.
std::string JsonValue(const std::string& line, const char* name);

} // namespace e2e
