#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include "tests/support/e2e/ffprobe_fields.h"
#include "tests/support/e2e/run_lines.h"

namespace e2e {
namespace {

std::vector<Sample> ReadSamples(const std::string& path) {
    std::vector<Sample> samples;
    for (const std::string& line : NonEmptyLines(path).value_or(std::vector<std::string>())) {
        Sample s;
        s.stream = JsonValue(line, "stream") == "video" ? Stream::Video : Stream::Audio;
        s.start = std::stoll(JsonValue(line, "start"));
        s.stop = std::stoll(JsonValue(line, "stop"));
        s.sync = JsonValue(line, "sync") == "true";
        s.size = std::uint32_t(std::stoul(JsonValue(line, "size")));
        s.crc32 = JsonValue(line, "crc32");
        const std::string arrival = JsonValue(line, "arrival");
        s.arrival = arrival.empty() ? -1 : std::stod(arrival);
        samples.push_back(s);
    }
    return samples;
}

// The build's Wine environment (cmake/wine.env) in the recorders' prefix.
std::vector<std::string> WineEnvironment() {
    return {"WINEPREFIX=" LUX5_E2E_WINEPREFIX, LUX5_E2E_WINE_ENV};
}

} // namespace

std::string ClipPath(const char* name) {
    return std::string(LUX5_E2E_CLIPS) + "/" + name;
}

std::vector<Packet> ReadClipPackets(const std::string& clip) {
    const std::string listing = WorkDirectory() + "/packets.txt";
    const std::string command =
        "ffprobe -v error -show_data_hash CRC32 -show_entries "
        "stream=index,codec_type,time_base:packet=stream_index,pts,size,flags,data_hash "
        "-of compact=p=0 '" +
        clip + "' > '" + listing + "'";
    EXPECT_EQ(0, std::system(command.c_str())) << command;

    std::map<int, std::pair<Stream, std::pair<std::int64_t, std::int64_t>>> streams;
    std::vector<std::map<std::string, std::string>> packetFields;
    std::ifstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        auto fields = CompactFields(line);
        if (fields.count("stream_index")) {
            packetFields.push_back(fields);
        } else if (fields.count("index")) {
            const std::string tb = fields["time_base"];
            const auto slash = tb.find('/');
            streams[std::stoi(fields["index"])] = {
                fields["codec_type"] == "video" ? Stream::Video : Stream::Audio,
                {std::stoll(tb.substr(0, slash)), std::stoll(tb.substr(slash + 1))}};
        }
    }
    std::vector<Packet> packets;
    for (auto& fields : packetFields) {
        const auto& [stream, timeBase] = streams.at(std::stoi(fields["stream_index"]));
        Packet p;
        p.stream = stream;
        p.time = ToReferenceTime(std::stoll(fields["pts"]), timeBase.first, timeBase.second);
        p.size = std::uint32_t(std::stoul(fields["size"]));
        p.crc32 = fields["data_hash"].substr(fields["data_hash"].find(':') + 1);
        p.key = fields["flags"].find('K') != std::string::npos;
        packets.push_back(p);
    }
    return packets;
}

std::vector<Packet> OfStream(const std::vector<Packet>& packets, Stream stream) {
    std::vector<Packet> selected;
    for (const auto& p : packets)
        if (p.stream == stream)
            selected.push_back(p);
    return selected;
}

std::vector<Sample> OfStream(const std::vector<Sample>& samples, Stream stream) {
    std::vector<Sample> selected;
    for (const auto& s : samples)
        if (s.stream == stream)
            selected.push_back(s);
    return selected;
}

std::string WorkDirectory() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    const std::string path = std::string(LUX5_E2E_WORK) + "/" + name;
    std::filesystem::create_directories(path);
    return path;
}

std::string LineOf(const std::string& out, const std::string& label) {
    const auto at = out.find("\n" + label);
    if (at == std::string::npos)
        return {};
    const auto end = out.find('\n', at + 1);
    return out.substr(at + 1, end - at - 1);
}

std::string WindowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

StreamSummary SummaryOf(const std::string& recorderOut, Stream stream) {
    const std::string label = stream == Stream::Video ? "\nvideo:" : "\naudio:";
    StreamSummary summary;
    const auto at = recorderOut.find(label);
    if (at == std::string::npos)
        return summary;
    std::istringstream lines(recorderOut.substr(at + label.size()));
    std::string line, arrivals;
    std::getline(lines, line);
    std::getline(lines, arrivals);
    summary.frames = std::stoull(line);
    const auto words = arrivals.find_first_not_of(' ');
    summary.found =
        words != std::string::npos && (arrivals.compare(words, 8, "arrived ") == 0 ||
                                       arrivals.compare(words, 15, "nothing arrived") == 0);
    const std::string gap = "longest gap ";
    if (const auto gapAt = arrivals.find(gap); gapAt != std::string::npos)
        summary.longestGap = std::stod(arrivals.substr(gapAt + gap.size()));
    return summary;
}

double LongestGap(const std::vector<Sample>& samples, Stream stream) {
    const auto own = OfStream(samples, stream);
    double longest = 0;
    for (std::size_t i = 1; i < own.size(); ++i)
        longest = std::max(longest, own[i].arrival - own[i - 1].arrival);
    return longest;
}

void ExpectSamples(const std::vector<Packet>& expected, const std::vector<Sample>& samples,
                   Stream stream, std::int64_t latency) {
    constexpr std::int64_t kFrameDuration = 400000;
    const char* name = stream == Stream::Video ? "video" : "audio";
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_EQ(expected.size(), samples.size()) << name << " samples";
    const std::size_t n = std::min(expected.size(), samples.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Packet& p = expected[i];
        const Sample& s = samples[i];
        const std::int64_t start = p.time - expected.front().time + latency;
        const std::int64_t stop = stream == Stream::Video ? start + kFrameDuration : start;
        ASSERT_EQ(std::tie(p.crc32, p.size, start, stop),
                  std::tie(s.crc32, s.size, s.start, s.stop))
            << name << " sample " << i << " (clip time " << p.time << ")";
        ASSERT_EQ(i == 0, s.sync) << name << " sample " << i;
    }
}

void ExpectClipSamples(const std::vector<Packet>& packets, const RecorderRun& run) {
    // Both pins add the one latency the filter took (none with the
    // one-datagram exchange), at most what it allows at three round trips.
    const std::int64_t latency = run.samples.empty() ? 0 : run.samples.front().start;
    if (LineOf(run.out, "pipeline:") == "pipeline: not used (one datagram at a time)") {
        EXPECT_EQ(0, latency);
    } else {
        EXPECT_GE(latency, 1000000) << "at least 100 ms";
        EXPECT_LE(latency, 20000000);
    }
    for (Stream stream : {Stream::Video, Stream::Audio})
        ExpectSamples(OfStream(packets, stream), OfStream(run.samples, stream), stream, latency);
}

void ExpectSummaryOfSamples(const RecorderRun& run) {
    for (Stream stream : {Stream::Video, Stream::Audio}) {
        const char* name = stream == Stream::Video ? "video" : "audio";
        const auto samples = OfStream(run.samples, stream);
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_LE(i == 0 ? 0.0 : samples[i - 1].arrival, samples[i].arrival)
                << name << " sample " << i;
        const StreamSummary summary = SummaryOf(run.out, stream);
        ASSERT_TRUE(summary.found) << name << "\n" << run.out;
        EXPECT_EQ(samples.size(), summary.frames) << name;
        // Printed to 0.01 s, written down to 0.001 s.
        EXPECT_NEAR(LongestGap(run.samples, stream), summary.longestGap, 0.011) << name;
    }
}

CReferenceServer::CReferenceServer(const std::string& clip, const std::vector<std::string>& options,
                                   const std::string& host)
    : m_host(host) {
    m_output = WorkDirectory() + "/server.txt";
    std::vector<std::string> argv = {LUX5_E2E_SERVER, "--media", clip, "--listen", host + ":0"};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!m_process.Start(argv, m_output, WorkDirectory() + "/server-errors.txt"))
        return;
    // The server writes its address as the filter's addresses do.
    const std::string prefix = "listening on " + host + ":";
    for (int waited = 0; waited < 10000 && m_process.Running(); waited += 20) {
        const std::string text = ReadWholeFile(m_output);
        if (text.compare(0, prefix.size(), prefix) == 0 && text.find('\n') != std::string::npos) {
            m_port = std::stoi(text.substr(prefix.size()));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

CReferenceServer::~CReferenceServer() {
    Stop();
}

std::string CReferenceServer::Address() const {
    return "LUX5://" + m_host + ":" + std::to_string(m_port);
}

std::string CReferenceServer::Stop() {
    if (m_process.Running()) {
        m_process.Signal(SIGTERM);
        m_process.Wait(10000);
    }
    return ReadWholeFile(m_output);
}

CRecorder::CRecorder(const std::string& name) : m_files(WorkDirectory() + "/" + name) {}

bool CRecorder::Start(const std::vector<std::string>& options) {
    std::filesystem::remove(m_files + "-frames.jsonl");
    std::vector<std::string> argv = {"wine", LUX5_E2E_RECORDER};
    argv.insert(argv.end(), options.begin(), options.end());
    bool filterGiven = false;
    for (const auto& option : options)
        filterGiven = filterGiven || option == "--filter";
    if (!filterGiven)
        argv.insert(argv.end(), {"--filter", WindowsPath(LUX5_E2E_FILTER)});
    argv.insert(argv.end(), {"--frames", WindowsPath(m_files + "-frames.jsonl"), "--quiet"});
    return m_process.Start(argv, m_files + "-out.txt", m_files + "-err.txt", WineEnvironment());
}

RecorderRun CRecorder::Finish() {
    RecorderRun run;
    run.exitCode = m_process.Wait(120000);
    run.out = ReadWholeFile(m_files + "-out.txt");
    run.err = ReadWholeFile(m_files + "-err.txt");
    run.samples = ReadSamples(m_files + "-frames.jsonl");
    return run;
}

RecorderRun RunRecorder(const std::vector<std::string>& options) {
    CRecorder recorder;
    if (!recorder.Start(options))
        return {};
    return recorder.Finish();
}

namespace {

// Runs a Windows program of the prefix to its end; its output goes to out.
bool RunInPrefix(const std::vector<std::string>& argv, const std::string& out) {
    std::vector<std::string> command = {"wine"};
    command.insert(command.end(), argv.begin(), argv.end());
    CChildProcess program;
    if (!program.Start(command, out, out + ".err", WineEnvironment()))
        return false;
    const int code = program.Wait(30000);
    EXPECT_EQ(0, code) << argv[0] << ": " << ReadWholeFile(out + ".err");
    return code == 0;
}

const char kSettingKey[] = "HKCU\\Software\\luX5NetSource";

} // namespace

CUserSetting::CUserSetting(const std::string& name, std::uint32_t value) : m_name(name) {
    RunInPrefix({"reg", "add", kSettingKey, "/v", m_name, "/t", "REG_DWORD", "/d",
                 std::to_string(value), "/f"},
                WorkDirectory() + "/reg.txt");
}

CUserSetting::CUserSetting(const std::string& name, const std::string& text) : m_name(name) {
    RunInPrefix({"reg", "add", kSettingKey, "/v", m_name, "/t", "REG_SZ", "/d", text, "/f"},
                WorkDirectory() + "/reg.txt");
}

CUserSetting::~CUserSetting() {
    RunInPrefix({"reg", "delete", kSettingKey, "/v", m_name, "/f"}, WorkDirectory() + "/reg.txt");
}

int RingAttachments(const std::string& name) {
    const std::string out = WorkDirectory() + "/ring-probe.txt";
    if (!RunInPrefix({LUX5_E2E_RING_PROBE, name}, out))
        return -2;
    std::istringstream line(ReadWholeFile(out));
    std::string probed, count;
    line >> probed >> count;
    EXPECT_EQ(name, probed);
    if (count == "absent")
        return -1;
    if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos) {
        ADD_FAILURE() << "ring_probe says " << ReadWholeFile(out);
        return -2;
    }
    return std::stoi(count);
}

bool ScribbleOnRing(const std::string& name) {
    const std::string out = WorkDirectory() + "/ring-scribble.txt";
    CChildProcess program;
    if (!program.Start({"wine", LUX5_E2E_RING_SCRIBBLE, name}, out, out + ".err",
                       WineEnvironment()))
        return false;
    return program.Wait(30000) == 0;
}

std::string ReadRingAsAnotherProcess(const std::string& name, int seconds, int resets,
                                     int* pExitCode) {
    const std::string out = WorkDirectory() + "/ring-reader.txt";
    CChildProcess program;
    *pExitCode = -1;
    if (!program.Start(
            {"wine", LUX5_E2E_RING_READER, name, std::to_string(seconds), std::to_string(resets)},
            out, out + ".err", WineEnvironment()))
        return {};
    *pExitCode = program.Wait((seconds + 30) * 1000);
    return ReadWholeFile(out) + ReadWholeFile(out + ".err");
}

} // namespace e2e
