// The filter's own counts as the recorder reports them, in its summary and in
// its --stats lines, against what the reference server did on purpose: every
// datagram and byte it sent, the seqs it lost, the copies it sent, its
// stalls, as its summary and its fault log say, and the frames a client can
// rebuild from the clip's packets around those losses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/e2e/e2e_support.h"
#include "tests/support/e2e/rebuildable.h"
#include "tests/support/e2e/run_lines.h"

namespace e2e {
namespace {

// The numbers of a summary line, in order: "network:  5169 datagrams, ..."
// gives {5169, ...}. Empty when the line is missing.
std::vector<long long> NumbersOf(const std::string& out, const std::string& label) {
    std::vector<long long> numbers;
    const auto at = out.find("\n" + label);
    if (at == std::string::npos)
        return numbers;
    const auto end = out.find('\n', at + 1);
    std::istringstream line(out.substr(at + 1 + label.size(), end - at - 1 - label.size()));
    for (std::string word; line >> word;) {
        if (!word.empty() && word.find_first_not_of("0123456789;,") == std::string::npos)
            numbers.push_back(std::stoll(word));
    }
    return numbers;
}

std::vector<std::map<std::string, std::string>> StatsLines(const std::string& path) {
    std::vector<std::map<std::string, std::string>> lines;
    for (const std::string& line : NonEmptyLines(path).value_or(std::vector<std::string>()))
        lines.push_back(Words(line));
    return lines;
}

// What the server's closing summary says it sent.
struct ServerSent {
    long long datagrams = -1, bytes = -1, lost = -1, duplicates = -1, stalls = -1;
};

ServerSent SentBy(const std::string& serverOut) {
    ServerSent sent;
    const auto summary = serverOut.find("summary: ");
    const auto faults = serverOut.find("faults: ");
    if (summary == std::string::npos || faults == std::string::npos)
        return sent;
    std::sscanf(serverOut.c_str() + summary,
                "summary: clients served %*d, data datagrams sent %lld (%lld bytes)",
                &sent.datagrams, &sent.bytes);
    std::sscanf(serverOut.c_str() + faults, "faults: lost %lld, duplicate %lld, stall %lld",
                &sent.lost, &sent.duplicates, &sent.stalls);
    return sent;
}

// The seqs the fault log says were never sent.
std::set<std::uint32_t> LostSeqs(const std::string& faultLog) {
    std::set<std::uint32_t> seqs;
    std::ifstream in(faultLog);
    for (std::string line; std::getline(in, line);) {
        std::uint32_t seq = 0;
        if (std::sscanf(line.c_str(), "lost client=%*u seq=%" SCNu32, &seq) == 1)
            seqs.insert(seq);
    }
    return seqs;
}

// What the receiver counts of the frames: the clip's fragments in the
// server's order, those the fault log names left out, through the receiver's
// reassembly. Each frame whose last fragment arrives counts once: written,
// before the key frame (video while the gate is closed) or incomplete (the
// fragments counted under its id are not all of them); a frame whose data is
// given up for another frame's first fragment counts as incomplete too.
struct FrameCounts {
    long long video = 0, audio = 0, beforeKey = 0, incomplete = 0;
    std::uint32_t seqs = 0; // fragments of the whole clip: the seqs it takes
};

FrameCounts CountFrames(const std::vector<Packet>& packets, const std::set<LostFragment>& lost) {
    std::vector<Packet> order = packets;
    std::stable_sort(order.begin(), order.end(), [](const Packet& a, const Packet& b) {
        return std::tie(a.time, a.stream) < std::tie(b.time, b.stream);
    });
    struct Reassembly {
        bool bStarted = false;
        int frame = -1; // the current frame's index
        int collected = 0;
    } streams[2];
    FrameCounts counts;
    bool gateOpen = false;
    int index[2] = {0, 0};
    for (const Packet& p : order) {
        const int s = p.stream == Stream::Video ? 0 : 1;
        const int frame = index[s]++;
        const int fragments = FragmentsFor(p.size);
        counts.seqs += std::uint32_t(fragments);
        Reassembly& r = streams[s];
        for (int f = 1; f <= fragments; ++f) {
            // Audio before the gate leaves no trace.
            if (lost.count({p.stream, frame, f}) || (s == 1 && !gateOpen))
                continue;
            if (!r.bStarted) {
                r.bStarted = true;
                r.frame = frame;
            }
            if (f == fragments) {
                if (s == 0 && p.key)
                    gateOpen = true;
                if (!gateOpen)
                    ++counts.beforeKey;
                else if (r.collected == f - 1)
                    ++(s == 0 ? counts.video : counts.audio);
                else
                    ++counts.incomplete;
                r.frame = frame;
                r.collected = 0;
            } else if (frame == r.frame) {
                ++r.collected;
            } else {
                if (r.collected > 0)
                    ++counts.incomplete;
                r.frame = frame;
                r.collected = 1;
            }
        }
    }
    return counts;
}

TEST(FilterCounts, SummaryAndStatsLinesCountWhatTheServerDidOnPurpose) {
    const std::string clip = ClipPath("grainy.avi");
    const auto packets = ReadClipPackets(clip);
    const std::string faultLog = WorkDirectory() + "/faults.txt";
    const std::string stats = WorkDirectory() + "/stats.txt";
    // One datagram at a time: every count follows from the server's faults.
    CReferenceServer server(clip, {"--fast", "--seed", "11", "--lose", "0.02", "--duplicate",
                                   "0.02", "--stall-every", "600", "--stall-for", "1500",
                                   "--fault-log", faultLog, "--stop-and-wait"});
    ASSERT_TRUE(server.Listening());

    // The whole clip arrives seconds before the stop, which comes less than
    // 5 s after the 6 s it spans (else the recorder would call it a stall).
    const RecorderRun run =
        RunRecorder({server.Address(), "--null", "--seconds", "10", "--stats", WindowsPath(stats)});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const ServerSent sent = SentBy(server.Stop());
    ASSERT_GT(sent.datagrams, 0);
    ASSERT_GT(sent.lost, 10);
    ASSERT_GT(sent.duplicates, 10);
    ASSERT_GE(sent.stalls, 2);

    int duplicates = 0, stalls = 0;
    const auto lostFragments = ReadLostFragments(faultLog, &duplicates, &stalls);
    const FrameCounts frames = CountFrames(packets, lostFragments);
    // The sequence check sees a gap only between two seqs that arrived.
    const std::set<std::uint32_t> lostSeqs = LostSeqs(faultLog);
    ASSERT_EQ(std::size_t(sent.lost), lostSeqs.size());
    std::uint32_t first = 1, last = frames.seqs;
    while (lostSeqs.count(first))
        ++first;
    while (lostSeqs.count(last))
        --last;
    long long gaps = 0;
    for (std::uint32_t seq : lostSeqs)
        gaps += seq > first && seq < last ? 1 : 0;

    EXPECT_EQ("server:   127.0.0.1:" + std::to_string(server.Port()) + ", 320 x 240 at 25 fps",
              LineOf(run.out, "server:"));
    // Still streaming when the time was up: a stream carries no end mark.
    EXPECT_EQ("receiver: streaming", LineOf(run.out, "receiver:"));
    // Every datagram that left the server arrived, copies included.
    EXPECT_EQ((std::vector<long long>{sent.datagrams, sent.bytes, gaps, sent.duplicates}),
              NumbersOf(run.out, "network:"))
        << run.out;
    const std::vector<long long> resent = NumbersOf(run.out, "resent:");
    ASSERT_EQ(2u, resent.size()) << run.out;
    // Each stall of 1.5 s costs the requests sent again in it, the timer
    // backing off from a few tens of ms (20, 40, 80, ...: about seven), the
    // last answered; once the clip is over, the filter backs off to asking
    // again each second until the stop.
    EXPECT_GE(resent[0], 3 * sent.stalls) << run.out;
    EXPECT_LE(resent[0], 8 * sent.stalls + 20) << run.out;
    EXPECT_EQ(sent.stalls, resent[1]) << run.out;
    EXPECT_EQ((std::vector<long long>{frames.video, frames.audio, frames.beforeKey,
                                      frames.incomplete, 0}),
              NumbersOf(run.out, "written:"))
        << run.out;
    // What the pins delivered is what the receiver wrote.
    EXPECT_EQ(std::size_t(frames.video), OfStream(run.samples, Stream::Video).size());
    EXPECT_EQ(std::size_t(frames.audio), OfStream(run.samples, Stream::Audio).size());

    // Once a second the counts so far, never going back; a line after the
    // last sample has the final counts, but for the requests asked again.
    const auto lines = StatsLines(stats);
    ASSERT_FALSE(lines.empty());
    const char* counts[] = {"datagrams",  "bytes",      "lost",          "old",
                            "resent",     "recovered",  "video_written", "audio_written",
                            "before_key", "incomplete", "too_large"};
    for (std::size_t i = 1; i < lines.size(); ++i)
        for (const char* name : counts)
            ASSERT_LE(std::stoll(lines[i - 1].at(name)), std::stoll(lines[i].at(name)))
                << name << " in stats line " << i + 1;
    const double lastArrival = run.samples.empty() ? 0 : run.samples.back().arrival;
    const auto after = std::find_if(lines.begin(), lines.end(), [&](const auto& line) {
        return std::stod(line.at("elapsed")) > lastArrival + 1;
    });
    ASSERT_NE(lines.end(), after) << "no stats line after the last sample at " << lastArrival;
    const std::map<std::string, long long> final = {{"datagrams", sent.datagrams},
                                                    {"bytes", sent.bytes},
                                                    {"lost", gaps},
                                                    {"old", sent.duplicates},
                                                    {"recovered", sent.stalls},
                                                    {"video_written", frames.video},
                                                    {"audio_written", frames.audio},
                                                    {"before_key", frames.beforeKey},
                                                    {"incomplete", frames.incomplete},
                                                    {"too_large", 0}};
    for (const auto& [name, value] : final)
        EXPECT_EQ(std::to_string(value), after->at(name)) << name;
    EXPECT_EQ("streaming", after->at("state"));
    EXPECT_LE(std::stoll(lines.back().at("resent")), resent[0]);

    // The re-send timer: a round trip of this machine's loopback, and the
    // silence it allows within its bounds; at the end, the clip long over,
    // backed off to the second.
    for (const auto& line : lines) {
        EXPECT_LT(std::stoll(line.at("round_trip_us")), 5000);
        EXPECT_LE(std::stoll(line.at("resend_after_us")), 1000000);
    }
    EXPECT_GE(std::stoll(after->at("resend_after_us")), 20000);
    double roundTripMs = -1, resendAfterMs = -1;
    ASSERT_EQ(2, std::sscanf(LineOf(run.out, "timer:").c_str(),
                             "timer: round trip %lf ms, asks again after %lf ms of silence",
                             &roundTripMs, &resendAfterMs))
        << run.out;
    EXPECT_LT(roundTripMs, 5.0);
    EXPECT_EQ(1000.0, resendAfterMs);
    EXPECT_EQ("pipeline: not used (one datagram at a time)", LineOf(run.out, "pipeline:"));
    EXPECT_EQ("0", after->at("window"));
    EXPECT_EQ("0", after->at("reorder_depth"));
}

} // namespace
} // namespace e2e
