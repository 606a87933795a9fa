#pragma once

// The CPU time of a Linux process, from its /proc/<pid>/stat. Under Wine a
// Windows program reaches that file through the Z: drive (the Linux root),
// which is how a benchmark reads what the wineserver spends serving it: the
// wineserver is a Linux process of its own, outside GetProcessTimes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// utime + stime, in clock ticks, from the text of a /proc/<pid>/stat: fields
// 14 and 15, counted after the command name in parentheses (which may hold
// spaces and parentheses itself). Nothing when the text is not such a line.
std::optional<std::uint64_t> ParseStatCpuTicks(std::string_view stat);

// Reads /proc/<pid>/stat through Z: and parses it; pid may be "self".
// Nothing when the file cannot be read (no such process) or parsed.
std::optional<std::uint64_t> ReadLinuxCpuTicks(const std::string& pid);
