#pragma once

// What a second copy of the test program does for the pin and filter tests:
// put frame records into the rings, opened by name, each record as one unit;
// take the rings' semaphores and never give them back; or create a filter
// and tell which rings its pins attached.

#include <cstdint>
#include <string>
#include <vector>

#include "queue/shared_ring.h"

namespace net_testing {

struct TestRecord {
    bool video = true;
    std::uint32_t key = 0;    // video only
    std::int64_t start = 0;   // raw start time; video repeats it as its stop time
    std::int64_t stop = 0;    // audio only
    std::uint32_t seed = 0;   // tells payloads apart
    std::uint32_t length = 0; // payload bytes; 0 makes an empty payload
};

inline TestRecord Video(std::int64_t start, std::uint32_t key, std::uint32_t seed,
                        std::uint32_t length) {
    return TestRecord{true, key, start, start, seed, length};
}

inline TestRecord Audio(std::int64_t start, std::int64_t stop, std::uint32_t seed,
                        std::uint32_t length) {
    return TestRecord{false, 0, start, stop, seed, length};
}

std::vector<std::uint8_t> Payload(const TestRecord& record);

// Puts one record into a ring attached here.
std::int32_t PutRecord(CSharedRing& ring, const TestRecord& record);

// Runs a second copy of this program that opens the rings by name and puts
// the records in order; its exit code, 0 when every put succeeded.
int PutInOtherProcess(const std::vector<TestRecord>& records);

// Runs a second copy of this program that takes each named semaphore and
// ends without giving any back, as a process that crashed inside a get or a
// put would; 0 when it took them all.
int HoldSemaphoresInOtherProcess(const std::vector<std::string>& names);

// Runs a second copy of this program that makes a filter and tells which
// names its rings took: kFixedRingNames or kOwnRingNames (its rings then
// exist under those names). With crash, it ends at once without cleaning
// up, as a crashed player does.
constexpr int kFixedRingNames = 21;
constexpr int kOwnRingNames = 22;
int RingNamesInOtherProcess(bool crash);

// Runs a second copy of this program that writes value over the 32-bit word
// at offset in the shared header of the ring of that name, as a process that
// scribbles on it would; 0 when it wrote it.
int ScribbleHeaderInOtherProcess(const char* ringName, std::size_t offset, std::uint32_t value);

// Exit codes of the ring probe: which rings exist once it has made a filter.
constexpr int kProbeVideoRing = 1;
constexpr int kProbeAudioRing = 2;

// Runs a copy of this program as the ring probe under exactly this command
// line (what the copy's GetCommandLineA returns). Its exit code, or -1.
int ProbeRingsWithCommandLine(const std::string& commandLine);

// For main(): whether this process is such a copy, and its work.
bool IsOtherProcess(int argc, char** argv);
int RunOtherProcess(int argc, char** argv);

} // namespace net_testing
