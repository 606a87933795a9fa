// The /proc reader: the stat line's shapes it must take apart, and real reads
// through Z: of the wineserver's line while this program keeps it busy.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "bench/wine/linux_cpu_time.h"
#include "framework/scoped_handle.h"

namespace {

constexpr double kTicksPerSecond = 100; // USER_HZ, the same on every Linux

struct StatCase {
    const char* name;
    const char* stat;
    std::optional<std::uint64_t> ticks;
};

const StatCase kStatCases[] = {
    {"a wineserver's line",
     "11313 (wineserver64) S 1 11313 11313 0 -1 4194368 2903 0 1 0 10 19 0 0 20 0 1 0 386396 "
     "14589952 3337 18446744073709551615\n",
     29},
    {"a name with spaces and parentheses",
     "42 (a) b (c) R 1 2 3 4 5 6 7 8 9 10 300 45 0 0 20 0 1 0\n", 345},
    {"large counts", "7 (x) R 1 2 3 4 5 6 7 8 9 10 123456789012 987654321098 0\n",
     123456789012u + 987654321098u},
    {"no name", "42 R 1 2 3 4 5 6 7 8 9 10 300 45 0 0\n", std::nullopt},
    {"cut before stime", "42 (x) R 1 2 3 4 5 6 7 8 9 10 300", std::nullopt},
    {"utime not a number", "42 (x) R 1 2 3 4 5 6 7 8 9 10 3x0 45 0\n", std::nullopt},
    {"stime empty", "42 (x) R 1 2 3 4 5 6 7 8 9 10 300  0\n", std::nullopt},
    {"empty", "", std::nullopt},
};

TEST(LinuxCpuTime, ParsesUtimePlusStimeAfterTheName) {
    for (const StatCase& c : kStatCases)
        EXPECT_EQ(c.ticks, ParseStatCpuTicks(c.stat)) << c.name;
}

// Wine opens files in its server, so /proc/self through Z: is the wineserver's
// own directory: the one Linux process whose pid a test knows without asking.
std::string SelfText(const char* file) {
    std::ifstream in(std::string("Z:\\proc\\self\\") + file);
    std::string text;
    std::getline(in, text);
    return text;
}

// Keeps the wineserver busy for about seconds: every event call is a request to it.
void KeepWineserverBusy(double seconds) {
    const CScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    const DWORD until = GetTickCount() + DWORD(seconds * 1000);
    while (GetTickCount() < until) {
        SetEvent(event.Get());
        ResetEvent(event.Get());
    }
}

TEST(LinuxCpuTime, ReadsTheWineserversTimeAsItWorks) {
    ASSERT_EQ(0u, SelfText("comm").rfind("wineserver", 0)) << SelfText("comm");
    const std::string stat = SelfText("stat");
    const std::string pid = stat.substr(0, stat.find(' '));
    const std::optional<std::uint64_t> before = ReadLinuxCpuTicks(pid);
    ASSERT_TRUE(before.has_value()) << pid;
    KeepWineserverBusy(0.5);
    const std::optional<std::uint64_t> after = ReadLinuxCpuTicks(pid);
    const std::optional<std::uint64_t> self = ReadLinuxCpuTicks("self");
    ASSERT_TRUE(after.has_value());
    ASSERT_TRUE(self.has_value());
    // Serving every call of ours takes the server a good part of the time;
    // other programs in the prefix only add to it.
    EXPECT_GE(double(*after - *before) / kTicksPerSecond, 0.1) << *before << " to " << *after;
    // Both ways of naming the process read the same clock, a moment apart.
    EXPECT_GE(*self, *after);
    EXPECT_LE(*self, *after + 5);
}

TEST(LinuxCpuTime, NoProcessNoFigure) {
    // Above the largest pid Linux hands out (2^22).
    EXPECT_EQ(std::nullopt, ReadLinuxCpuTicks("4194305"));
    EXPECT_EQ(std::nullopt, ReadLinuxCpuTicks("not-a-pid"));
}

} // namespace
