// A long recording of the live, looped, faulty stream, judged afterwards
// from what the run left behind: the recorder's exit code, its once-a-second
// figures, every sample it wrote down, the server's fault log and summary.
//
//     soak_test --run DIR
//
// DIR holds clip.avi, faults.txt, frames.jsonl, stats.txt, server.txt,
// recorder.txt and recorder-exit.txt, as scripts/soak.sh leaves them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/e2e/rebuildable.h"
#include "tests/soak/looped_clip.h"
#include "tests/soak/run_files.h"
#include "tests/support/e2e/run_lines.h"

namespace soak {
namespace {

using e2e::ReadWholeFile;

// In units of 100 ns: 10,000,000 / 25 = 400000. CheckStream adds it to a video start to get the
// expected stop; an audio stop equals its start.
constexpr std::int64_t kFrameDuration = 400000; // 25 fps
// Figures with a smaller elapsed time stay out of the comparison, so growth while the recorder
// settles is not held against it.
constexpr double kWarmUpSeconds = 120;
// Growth between the first and the last tenth that still counts as flat.
constexpr double kMemorySlackBytes = 4.0 * 1024 * 1024;
// The larger of the two allowances applies, so this share takes over once the early mean exceeds
// 80 MiB (4 MiB / 0.05).
constexpr double kMemorySlackShare = 0.05;
// Absolute counts set against the difference of two means, so the growth that is judged may be a
// fraction such as 4.6.
constexpr double kHandleSlack = 5;
constexpr double kThreadSlack = 2;
// What the pins may still hold when the recording stops: never recorded.
constexpr std::int64_t kMostInFlight = 30000000; // 3 s
// Over three hours' frames; a bigger count from the server is not believed.
constexpr std::uint64_t kMostFramesServed = 2000000;

// Set by main before the tests run, since RunFile builds the paths of the input files from it.
std::string g_run;
// Collected while the tests run and printed by main afterwards, so the figures appear even when an
// expectation fails. A fatal assertion ahead of a Figure call leaves that line out.
std::vector<std::string> g_figures;

std::string RunFile(const char* name) {
    return g_run + "/" + name;
}

// The values go straight to snprintf: their types must match the format, and a std::string has to
// be passed as c_str(). Text beyond 255 characters is cut off.
void Figure(const char* format, auto... values) {
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    g_figures.push_back(line);
}

std::string FirstLineStartingWith(const std::string& text, const std::string& start) {
    const auto at = text.find(start);
    if (at == std::string::npos)
        return {};
    // Without a newline, find gives npos, and npos - at is still at least as long as what remains,
    // so substr takes the rest of the text.
    return text.substr(at, text.find('\n', at) - at);
}

// Keeps the order of the items, which CheckStream needs because it pairs frames and samples by
// index. It serves packets and samples alike, as both have a stream member.
template <typename Item>
std::vector<Item> OnlyOf(const std::vector<Item>& items, e2e::Stream stream) {
    std::vector<Item> selected;
    std::copy_if(items.begin(), items.end(), std::back_inserter(selected),
                 [&](const Item& item) { return item.stream == stream; });
    return selected;
}

TEST(Soak, RecorderRanToTheEndAndExitedCleanly) {
    const std::string code = ReadWholeFile(RunFile("recorder-exit.txt"));
    const std::string out = ReadWholeFile(RunFile("recorder.txt"));
    Figure("recorder   exit %s, %s", code.substr(0, code.find('\n')).c_str(),
           FirstLineStartingWith(out, "duration:").c_str());
    // The newline belongs to the expected text, so an empty or missing exit file fails as well.
    // The recorder's whole output is shown on failure.
    EXPECT_EQ("0\n", code) << out;
}

struct Window {
    double workingSet = 0, privateBytes = 0, handles = 0, threads = 0;
};

// Needs count > 0 and begin + count <= lines.size(); the caller asserts the range before it calls.
Window Mean(const std::vector<StatsLine>& lines, std::size_t begin, std::size_t count) {
    Window mean;
    for (std::size_t i = begin; i < begin + count; ++i) {
        mean.workingSet += lines[i].workingSet / double(count);
        mean.privateBytes += lines[i].privateBytes / double(count);
        mean.handles += lines[i].handles / double(count);
        mean.threads += lines[i].threads / double(count);
    }
    return mean;
}

constexpr double kMiB = 1024.0 * 1024.0;

// The first tenth after the warm-up against the last tenth of the run.
TEST(Soak, MemoryHandlesAndThreadsStayFlat) {
    const auto lines = ReadStatsLines(RunFile("stats.txt"));
    ASSERT_TRUE(lines) << "stats.txt is missing or unreadable";
    // At least one line, so that neither window is empty: 3605 lines give 360, 7 lines give 1.
    const std::size_t tenth = std::max<std::size_t>(1, lines->size() / 10);
    // If no line reaches the warm-up time this is end(), so first equals the number of lines and
    // the range assertion below fails.
    const auto warm = std::find_if(lines->begin(), lines->end(), [](const StatsLine& line) {
        return line.elapsed >= kWarmUpSeconds;
    });
    const std::size_t first = std::size_t(warm - lines->begin());
    // With an empty file tenth is still 1; min keeps the unsigned subtraction from wrapping, and
    // the assertion below then reports the short run.
    const std::size_t last = lines->size() - std::min(tenth, lines->size());
    // The windows may touch but not overlap. With lines at 1, 2, 3... s, 150 lines give first 119,
    // tenth 15, last 135, and 134 <= 135 passes; 140 lines give 119 + 14 = 133 against 126 and
    // fail.
    ASSERT_LE(first + tenth, last)
        << "too short a run: " << lines->size() << " seconds of figures for a warm-up of "
        << kWarmUpSeconds << " s and two tenths";
    // The windows are picked by position, which means early and late only if time moves forward.
    // Elapsed must grow strictly, while the frame counts may stand still between two lines.
    for (std::size_t i = 1; i < lines->size(); ++i) {
        const StatsLine &before = (*lines)[i - 1], &line = (*lines)[i];
        ASSERT_TRUE(line.elapsed > before.elapsed && line.video >= before.video &&
                    line.audio >= before.audio)
            << "stats line " << i + 1 << " goes back in time or in frames";
    }
    const Window early = Mean(*lines, first, tenth), late = Mean(*lines, last, tenth);
    // Taken over the whole run, warm-up included. It is reported but not judged.
    double peak = 0;
    for (const StatsLine& line : *lines)
        peak = std::max(peak, line.peakWorkingSet);
    Figure("figures    %zu lines, compared: elapsed %.0f-%.0f s with %.0f-%.0f s", lines->size(),
           (*lines)[first].elapsed, (*lines)[first + tenth - 1].elapsed, (*lines)[last].elapsed,
           lines->back().elapsed);
    Figure("memory     working set first %.2f MiB, last %.2f MiB, peak %.2f MiB",
           early.workingSet / kMiB, late.workingSet / kMiB, peak / kMiB);
    Figure("           private first %.2f MiB, last %.2f MiB", early.privateBytes / kMiB,
           late.privateBytes / kMiB);
    Figure("handles    first %.1f, last %.1f", early.handles, late.handles);
    Figure("threads    first %.1f, last %.1f", early.threads, late.threads);

    // An early mean of 60 MiB may grow by 4 MiB, one of 200 MiB by 10 MiB.
    auto memorySlack = [](double base) {
        return std::max(kMemorySlackBytes, base * kMemorySlackShare);
    };
    // Zeros would meet the upper bounds below without anything having been measured, so the early
    // figure must be positive. The same holds for handles and threads.
    EXPECT_GT(early.workingSet, 0) << "no working set figures";
    EXPECT_LE(late.workingSet, early.workingSet + memorySlack(early.workingSet));
    EXPECT_LE(late.privateBytes, early.privateBytes + memorySlack(early.privateBytes));
    EXPECT_GT(early.handles, 0) << "no handle figures";
    EXPECT_LE(late.handles, early.handles + kHandleSlack);
    EXPECT_GT(early.threads, 0) << "no thread figures";
    EXPECT_LE(late.threads, early.threads + kThreadSlack);
}

// The looped clip in sending order up to the frame the server counted last
// as served (its last fragment sent, not lost).
std::vector<e2e::Packet> ServedFrames(const CLoopedClip& clip, std::uint64_t framesServed,
                                      const std::set<e2e::LostFragment>& lost) {
    std::vector<e2e::Packet> served;
    // Frame numbers within each stream, video at 0 and audio at 1. They advance for lost frames
    // too, because the lost set names frames by their number in sending order.
    int index[2] = {0, 0};
    // n walks through the packets of all passes, while counted stands still for a frame whose last
    // fragment was lost. With framesServed 3 and the second frame lost that way, four packets are
    // returned.
    for (std::uint64_t n = 0, counted = 0; counted < framesServed; ++n) {
        const e2e::Packet p = clip.At(n);
        const int s = p.stream == e2e::Stream::Video ? 0 : 1;
        // The fragment count serves as the number of the last fragment. A frame that lost an
        // earlier fragment still counts as served here; Rebuildable decides later whether it can
        // be recorded.
        counted += lost.count({p.stream, index[s]++, e2e::FragmentsFor(p.size)}) ? 0 : 1;
        served.push_back(p);
    }
    return served;
}

// The loss counts and inFlight stay 0 when CheckStream returns early, so they mean something only
// after all compared samples matched.
struct StreamTally {
    std::size_t served = 0, recorded = 0, inFlight = 0;
    long long injected = 0, observed = 0; // lost up to the last recorded frame
};

// Every sample is the frame the model expects at its place; the model's
// frames after the last sample are only those still on their way at the stop.
StreamTally CheckStream(const std::vector<e2e::Packet>& served,
                        const std::vector<e2e::Packet>& expected,
                        const std::vector<e2e::Sample>& samples, e2e::Stream stream) {
    const char* name = stream == e2e::Stream::Video ? "video" : "audio";
    const auto servedOfStream = OnlyOf(served, stream);
    StreamTally tally;
    tally.served = servedOfStream.size();
    tally.recorded = samples.size();
    EXPECT_FALSE(samples.empty()) << name;
    EXPECT_LE(samples.size(), expected.size())
        << name << ": more samples than the model has frames";
    // Bounds the index for both lists when one is longer than the other.
    const std::size_t n = std::min(expected.size(), samples.size());
    for (std::size_t i = 0; i < n; ++i) {
        const e2e::Packet& p = expected[i];
        const e2e::Sample& s = samples[i];
        // Recorded times count from the stream's first expected frame, while packet times are
        // those of the looped clip.
        const std::int64_t start = p.time - expected.front().time;
        const std::int64_t stop = stream == e2e::Stream::Video ? start + kFrameDuration : start;
        EXPECT_EQ(std::tie(p.crc32, p.size, start, stop),
                  std::tie(s.crc32, s.size, s.start, s.stop))
            << name << " sample " << i << " (looped time " << p.time << ")";
        EXPECT_EQ(i == 0, s.sync) << name << " sample " << i;
        // Wrong content or a wrong start shifts all later pairs, so one report is enough. A wrong
        // stop or sync flag alone is reported and the loop goes on.
        if (p.crc32 != s.crc32 || p.size != s.size || start != s.start)
            return tally; // one place is enough: everything after it is off too
    }
    // Without a compared pair there is no last recorded frame, and n - 1 would wrap around.
    if (n == 0)
        return tally;
    const std::int64_t lastRecorded = expected[n - 1].time;
    // The served list still contains the frames that lost fragments, so this count minus the
    // recorded ones gives the losses. Frames after the last recorded one are left out, as they may
    // just be in flight.
    const auto servedUpTo =
        std::count_if(servedOfStream.begin(), servedOfStream.end(),
                      [&](const e2e::Packet& p) { return p.time <= lastRecorded; });
    // With 1000 frames served up to that time and 990 samples for at least 990 expected frames,
    // both counts are 10. They part only when there are more samples than expected frames.
    tally.observed = servedUpTo - (long long)samples.size();
    tally.injected = servedUpTo - (long long)n;
    tally.inFlight = expected.size() - n;
    if (tally.inFlight > 0) {
        // Measures from the first unrecorded frame to the last expected one, so a single frame in
        // flight spans 0. A longer span means the recording ended early.
        EXPECT_LE(expected.back().time - expected[n].time, kMostInFlight)
            << name << ": " << tally.inFlight << " frames the model keeps were never recorded";
    }
    return tally;
}

TEST(Soak, EveryFrameIsTheClipsAndOnlyTheModelsLossesAreMissing) {
    const auto clip = ReadClipWithDurations(RunFile("clip.avi"), RunFile("clip-packets.txt"));
    ASSERT_FALSE(clip.empty()) << "no packets read from clip.avi";
    const CLoopedClip looped(clip);
    ASSERT_GT(looped.Length(), 0);
    const auto framesServed = FramesServed(ReadWholeFile(RunFile("server.txt")));
    ASSERT_TRUE(framesServed) << "no summary in server.txt";
    // Checked before ServedFrames, which builds a list of at least this many packets.
    ASSERT_LE(*framesServed, kMostFramesServed);
    const auto samples = ReadRecordedSamples(RunFile("frames.jsonl"));
    ASSERT_TRUE(samples) << "frames.jsonl is missing or unreadable";

    int duplicates = 0, stalls = 0;
    std::set<e2e::LostFragment> lost;
    // An exception from the fault log ends the test here, since the expected frames cannot be
    // worked out without the losses.
    ASSERT_NO_THROW(lost = e2e::ReadLostFragments(RunFile("faults.txt"), &duplicates, &stalls));
    // The server's count fixes where the stream ended; the model then takes out of that stretch
    // what the losses made impossible to rebuild.
    const auto served = ServedFrames(looped, *framesServed, lost);
    const e2e::Expected expected = e2e::Rebuildable(served, lost);

    const StreamTally video = CheckStream(served, expected.video,
                                          OnlyOf(*samples, e2e::Stream::Video), e2e::Stream::Video);
    const StreamTally audio = CheckStream(served, expected.audio,
                                          OnlyOf(*samples, e2e::Stream::Audio), e2e::Stream::Audio);
    // Length is in 100 ns units, hence 1e7 for seconds. With 1000 packets a pass, 2500 served
    // packets show as 2.50 passes.
    Figure("clip       %zu packets a pass, %.3f s long; %.2f passes served",
           looped.PacketsPerPass(), double(looped.Length()) / 1e7,
           double(served.size()) / double(looped.PacketsPerPass()));
    Figure("faults     %zu fragments lost, %d duplicated, %d stalls", lost.size(), duplicates,
           stalls);
    // The two stream counts can add up to more than the server's figure, because they include
    // frames whose last fragment was lost.
    Figure("served     %llu frames with their last fragment sent; in order %zu video + %zu audio",
           static_cast<unsigned long long>(*framesServed), video.served, audio.served);
    Figure("recorded   %zu video + %zu audio", video.recorded, audio.recorded);
    Figure("lost       video injected %lld, observed %lld; audio injected %lld, observed %lld",
           video.injected, video.observed, audio.injected, audio.observed);
    Figure("in flight  at the stop, not recorded: video %zu, audio %zu", video.inFlight,
           audio.inFlight);
    EXPECT_EQ(video.injected, video.observed);
    EXPECT_EQ(audio.injected, audio.observed);
    // A run without losses or stalls would pass the comparisons without having tried the recovery,
    // so it does not count. Duplicates are only reported.
    EXPECT_GT(lost.size(), 0u) << "no faults were injected";
    EXPECT_GT(stalls, 0);
}

} // namespace
} // namespace soak

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own options out of argv, so exactly the program name,
    // --run and the directory must remain.
    if (argc != 3 || std::strcmp(argv[1], "--run") != 0) {
        std::fprintf(stderr, "usage: soak_test [gtest options] --run DIR\n");
        return 2;
    }
    soak::g_run = argv[2];
    // Held back until the figures are printed, so that a failed run shows them too.
    const int result = RUN_ALL_TESTS();
    std::printf("\nsoak figures (%s)\n", soak::g_run.c_str());
    for (const std::string& line : soak::g_figures)
        std::printf("  %s\n", line.c_str());
    return result;
}
