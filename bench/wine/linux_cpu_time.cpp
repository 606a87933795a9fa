#include "bench/wine/linux_cpu_time.h"

#include <windows.h>

#include "framework/scoped_handle.h"

namespace {

constexpr int kUtimeAfterName = 11; // field 14, the 12th after the name (field 3 is the first)
constexpr DWORD kMaxStatBytes = 4096;

std::optional<std::uint64_t> ParseTicks(std::string_view field) {
    if (field.empty() || field.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

// The fields after the name, split at single spaces as the kernel writes them.
std::optional<std::string_view> FieldAfterName(std::string_view rest, int index) {
    for (int i = 0;; ++i) {
        const std::size_t space = rest.find(' ');
        if (i == index)
            return rest.substr(0, space);
        if (space == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(space + 1);
    }
}

} // namespace

std::optional<std::uint64_t> ParseStatCpuTicks(std::string_view stat) {
    // The name may hold anything, ")" too: the last ")" ends it.
    const std::size_t open = stat.find(" (");
    const std::size_t close = stat.rfind(") ");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    const std::string_view rest = stat.substr(close + 2);
    const std::optional<std::string_view> utime = FieldAfterName(rest, kUtimeAfterName);
    const std::optional<std::string_view> stime = FieldAfterName(rest, kUtimeAfterName + 1);
    if (!utime || !stime)
        return std::nullopt;
    const std::optional<std::uint64_t> user = ParseTicks(*utime);
    const std::optional<std::uint64_t> system = ParseTicks(*stime);
    if (!user || !system)
        return std::nullopt;
    return *user + *system;
}

std::optional<std::uint64_t> ReadLinuxCpuTicks(const std::string& pid) {
    const std::string path = "Z:\\proc\\" + pid + "\\stat";
    const CScopedFileHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    if (!file)
        return std::nullopt;
    // A /proc file has no size: read until it ends.
    std::string text;
    char chunk[512];
    DWORD got = 0;
    while (text.size() < kMaxStatBytes &&
           ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
        text.append(chunk, got);
    return ParseStatCpuTicks(text);
}
