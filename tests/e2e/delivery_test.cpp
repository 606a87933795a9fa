// The clip served by the reference server, received by the filter in the
// recorder's graph under Wine: what leaves the pins, compared with the clip's
// own packets as ffprobe reads them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

constexpr std::uint32_t kMaxPayload = 4068;
constexpr std::int64_t kFrameDuration = 400000; // 25 fps

// A fragment the server reported as lost: stream, frame index within the
// stream, fragment index from 1.
using LostFragment = std::tuple<Stream, int, int>;

std::set<LostFragment> ReadLostFragments(const std::string& faultLog, int* duplicates,
                                         int* stalls) {
    std::set<LostFragment> lost;
    std::ifstream in(faultLog);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "duplicate")
            ++*duplicates;
        if (kind == "stall")
            ++*stalls;
        if (kind != "lost")
            continue;
        std::string stream;
        int frame = -1, fragment = -1;
        for (std::string word; words >> word;) {
            const auto value = word.substr(word.find('=') + 1);
            if (word.rfind("stream=", 0) == 0)
                stream = value;
            else if (word.rfind("frame=", 0) == 0)
                frame = std::stoi(value);
            else if (word.rfind("fragment=", 0) == 0)
                fragment = std::stoi(value.substr(0, value.find('/')));
        }
        lost.insert({stream == "video" ? Stream::Video : Stream::Audio, frame, fragment});
    }
    return lost;
}

struct Expected {
    std::vector<Packet> video, audio;
};

// The frames a client can rebuild when the given fragments never arrive. The
// server sends whole frames in time order, video first at equal times. A
// frame is rebuilt when all its fragments arrive, except that a one-fragment
// frame is lost too when the frame before it in its stream lost its last
// fragment after others had arrived. Nothing is written before the last
// fragment of a video key frame has arrived, and audio before then leaves no
// trace at all.
Expected Rebuildable(const std::vector<Packet>& clip, const std::set<LostFragment>& lost) {
    std::vector<Packet> order = clip;
    std::stable_sort(order.begin(), order.end(), [](const Packet& a, const Packet& b) {
        return std::tie(a.time, a.stream) < std::tie(b.time, b.stream);
    });
    Expected expected;
    bool gateOpen = false;
    bool dirty[2] = {false, false};
    int index[2] = {0, 0};
    for (const Packet& p : order) {
        const int s = p.stream == Stream::Video ? 0 : 1;
        const int frame = index[s]++;
        if (p.stream == Stream::Audio && !gateOpen)
            continue;
        const int fragments = std::max<int>(1, int((p.size + kMaxPayload - 1) / kMaxPayload));
        int arrived = 0;
        for (int f = 1; f <= fragments; ++f)
            arrived += lost.count({p.stream, frame, f}) ? 0 : 1;
        const bool lastArrived = !lost.count({p.stream, frame, fragments});
        if (!lastArrived) {
            dirty[s] = dirty[s] || arrived > 0;
            continue;
        }
        if (p.stream == Stream::Video && p.key)
            gateOpen = true;
        const bool complete = arrived == fragments && (fragments > 1 || !dirty[s]);
        dirty[s] = false;
        if (gateOpen && complete)
            (s == 0 ? expected.video : expected.audio).push_back(p);
    }
    return expected;
}

// Every sample, in order, is the frame expected at its place: same bytes,
// time relative to the stream's first sample, stop times as the pins make
// them, and only the first a sync point.
void ExpectSamples(const std::vector<Packet>& expected, const std::vector<Sample>& samples,
                   Stream stream) {
    const char* name = stream == Stream::Video ? "video" : "audio";
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_EQ(expected.size(), samples.size()) << name << " samples";
    const std::size_t n = std::min(expected.size(), samples.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Packet& p = expected[i];
        const Sample& s = samples[i];
        const std::int64_t start = p.time - expected.front().time;
        const std::int64_t stop = stream == Stream::Video ? start + kFrameDuration : start;
        ASSERT_EQ(std::tie(p.crc32, p.size, start, stop),
                  std::tie(s.crc32, s.size, s.start, s.stop))
            << name << " sample " << i << " (clip time " << p.time << ")";
        ASSERT_EQ(i == 0, s.sync) << name << " sample " << i;
    }
}

TEST(EndToEnd, FastStreamArrivesWholeInOrderWithThePinsTimes) {
    const std::string clip = ClipPath("grainy.avi");
    const auto packets = ReadClipPackets(clip);
    CReferenceServer server(clip, {"--fast"});
    ASSERT_TRUE(server.Listening());

    const RecorderRun run = RunRecorder({server.Address(), "--null", "--seconds", "6"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectSamples(OfStream(packets, Stream::Video), OfStream(run.samples, Stream::Video),
                  Stream::Video);
    ExpectSamples(OfStream(packets, Stream::Audio), OfStream(run.samples, Stream::Audio),
                  Stream::Audio);
}

// The recorder's AVI file read back by ffprobe: each stream's packets are the
// clip's, with the clip's times and key frames, and every frame decodes.
TEST(EndToEnd, RecordedAviHoldsTheClipsPacketsAndDecodes) {
    const std::string clip = ClipPath("plain.avi");
    const std::string avi = WorkDirectory() + "/recorded.avi";
    CReferenceServer server(clip, {"--fast"});
    ASSERT_TRUE(server.Listening());

    const RecorderRun run =
        RunRecorder({server.Address(), "--out", WindowsPath(avi), "--seconds", "5"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;

    const auto expected = ReadClipPackets(clip);
    const auto recorded = ReadClipPackets(avi);
    for (Stream stream : {Stream::Video, Stream::Audio}) {
        const auto want = OfStream(expected, stream), got = OfStream(recorded, stream);
        ASSERT_EQ(want.size(), got.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(std::tie(want[i].crc32, want[i].size, want[i].time, want[i].key),
                      std::tie(got[i].crc32, got[i].size, got[i].time, got[i].key))
                << "packet " << i;
    }
    const std::string errors = WorkDirectory() + "/decode.txt";
    const std::string decode =
        "ffmpeg -nostdin -v error -i '" + avi + "' -f null - 2> '" + errors + "'";
    EXPECT_EQ(0, std::system(decode.c_str()));
    EXPECT_EQ("", ReadWholeFile(errors));
}

TEST(EndToEnd, InjectedFaultsLoseExactlyTheFramesThatCannotBeRebuilt) {
    const std::string clip = ClipPath("grainy.avi");
    const auto packets = ReadClipPackets(clip);
    const std::string faultLog = WorkDirectory() + "/faults.txt";
    CReferenceServer server(clip, {"--fast", "--seed", "7", "--lose", "0.03", "--duplicate", "0.03",
                                   "--stall-every", "500", "--stall-for", "1500", "--fault-log",
                                   faultLog});
    ASSERT_TRUE(server.Listening());

    const RecorderRun run = RunRecorder({server.Address(), "--null", "--seconds", "10"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    server.Stop();

    int duplicates = 0, stalls = 0;
    const auto lost = ReadLostFragments(faultLog, &duplicates, &stalls);
    EXPECT_GT(lost.size(), 10u);
    EXPECT_GT(duplicates, 10);
    EXPECT_GE(stalls, 2);
    const Expected expected = Rebuildable(packets, lost);
    EXPECT_LT(expected.video.size(), OfStream(packets, Stream::Video).size());
    ExpectSamples(expected.video, OfStream(run.samples, Stream::Video), Stream::Video);
    ExpectSamples(expected.audio, OfStream(run.samples, Stream::Audio), Stream::Audio);
}

} // namespace
} // namespace e2e
