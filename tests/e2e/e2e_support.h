#pragma once

// The pieces of an end-to-end run: the reference server as a child process,
// the recorder under Wine with the filter, the clip's packets as ffprobe sees
// them, and the samples the recorder wrote down.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/e2e/child_process.h"
#include "tests/support/e2e/recorded_media.h"
#include "tests/support/e2e/run_lines.h"

namespace e2e {

std::string ClipPath(const char* name); // a clip the test fixture made
std::vector<Packet> ReadClipPackets(const std::string& clip);
std::vector<Packet> OfStream(const std::vector<Packet>& packets, Stream stream);
std::vector<Sample> OfStream(const std::vector<Sample>& samples, Stream stream);

// A scratch directory of its own for each test.
std::string WorkDirectory();

class CReferenceServer {
  public:
    // Serves the clip on a free port of the loopback address with the given
    // options: 127.0.0.1, or "[::1]" for IPv6.
    CReferenceServer(const std::string& clip, const std::vector<std::string>& options,
                     const std::string& host = "127.0.0.1");
    ~CReferenceServer();
    bool Listening() const { return m_port > 0; }
    int Port() const { return m_port; }
    std::string Address() const; // LUX5://host:port
    // Ends it as a user would, with SIGTERM, and returns everything it printed.
    std::string Stop();

  private:
    CChildProcess m_process;
    std::string m_output;
    std::string m_host;
    int m_port = 0;
};

struct RecorderRun {
    int exitCode = -1;
    std::string out, err;
    std::vector<Sample> samples; // from --frames
};

// The recorder under Wine with the filter straight from the build tree, its
// samples written down to a file of the work directory. Several may run at
// once, each under a name of its own.
class CRecorder {
  public:
    explicit CRecorder(const std::string& name = "recorder");
    bool Start(const std::vector<std::string>& options);
    bool Ended() { return m_process.Ended(); }
    // Waits for it to end, killing it after two minutes.
    RecorderRun Finish();

  private:
    std::string m_files; // path and name of its files, without the endings
    CChildProcess m_process;
};

RecorderRun RunRecorder(const std::vector<std::string>& options);

// The video ring's fixed name, by which any process of the session opens it.
constexpr char kFixedVideoRing[] = "DIVX_TO_ZANT.DUMP";

// How many objects are attached to the ring of that name in the recorders'
// prefix, or -1 when no process there has it open.
int RingAttachments(const std::string& name);

// Writes an impossible put index into the shared header of the ring of that
// name in the recorders' prefix, as a stray process would; false when no
// process there has it open.
bool ScribbleOnRing(const std::string& name);

// What ring_reader said of its reading of the ring of that name in the
// recorders' prefix, as another process would read it, for the seconds
// given, resetting it that many times; its exit code in *pExitCode.
std::string ReadRingAsAnotherProcess(const std::string& name, int seconds, int resets,
                                     int* pExitCode);

std::string WindowsPath(const std::string& unixPath);

// The recorder's summary line that begins with label, or nothing.
std::string LineOf(const std::string& out, const std::string& label);

// One of the filter's per-user settings, a DWORD or a string under
// HKCU\Software\luX5NetSource, set in the recorders' prefix while this
// lives; there is none after it.
class CUserSetting {
  public:
    CUserSetting(const std::string& name, std::uint32_t value);
    CUserSetting(const std::string& name, const std::string& text);
    ~CUserSetting();
    CUserSetting(const CUserSetting&) = delete;
    CUserSetting& operator=(const CUserSetting&) = delete;

  private:
    std::string m_name;
};

// The user's setting that turns the filter's message boxes off; the boxes
// are on again after it.
class CMessageBoxesOff : public CUserSetting {
  public:
    CMessageBoxesOff() : CUserSetting("ShowMessages", 0) {}
};

// The user's setting that forces the filter's language, "zh" or "en".
class CFilterLanguage : public CUserSetting {
  public:
    explicit CFilterLanguage(const std::string& language) : CUserSetting("Language", language) {}
};

// What the recorder's summary says of one stream: its "video:" or "audio:"
// line and the arrival line under it.
struct StreamSummary {
    bool found = false; // both lines
    std::uint64_t frames = 0;
    double longestGap = 0; // 0 when fewer than two samples arrived
};
StreamSummary SummaryOf(const std::string& recorderOut, Stream stream);

// The longest time between two samples in a row of this stream, from their arrivals.
double LongestGap(const std::vector<Sample>& samples, Stream stream);

// Every sample, in order, is the frame expected at its place: same bytes,
// time relative to the stream's first sample plus the latency the pins add,
// stop times as the pins make them (25 fps video), and only the first a sync
// point.
void ExpectSamples(const std::vector<Packet>& expected, const std::vector<Sample>& samples,
                   Stream stream, std::int64_t latency = 0);
// The same of both streams of a run against the clip's packets, with the one
// latency both pins add: none with the one-datagram exchange.
void ExpectClipSamples(const std::vector<Packet>& packets, const RecorderRun& run);

// Every sample written down has its arrival, in order within its stream, and
// the summary's counts and longest gaps are those of the samples.
void ExpectSummaryOfSamples(const RecorderRun& run);

} // namespace e2e
