#include "tools/recorder/options.h"

#include <cmath>
#include <cwchar>
#include <string_view>

#include "tools/recorder/stream_verdict.h"

namespace {

static_assert(kLongestSilence == 5, "the help text gives the threshold as 5 s");

// Long enough for any recording, short enough that no time computation overflows.
constexpr double kMaxSeconds = 1e6;

bool ParseSeconds(const wchar_t* text, double* pSeconds) {
    wchar_t* end = nullptr;
    const double value = std::wcstod(text, &end);
    if (end == text || *end != L'\0' || !std::isfinite(value) || value <= 0 || value > kMaxSeconds)
        return false;
    *pSeconds = value;
    return true;
}

} // namespace

ParseResult ParseOptions(int argc, const wchar_t* const* argv, RecorderOptions& options,
                         std::wstring* pError) {
    auto fail = [&](std::wstring message) {
        *pError = std::move(message);
        return ParseResult::Error;
    };
    bool outGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view arg = argv[i];
        if (arg == L"--help" || arg == L"-h" || arg == L"/?")
            return ParseResult::Help;
        if (arg == L"--version")
            return ParseResult::Version;
        const bool takesValue = arg == L"--out" || arg == L"--seconds" || arg == L"--frames" ||
                                arg == L"--stats" || arg == L"--filter";
        if (takesValue && i + 1 >= argc)
            return fail(std::wstring(arg) + L" needs a value");
        if (arg == L"--out") {
            if (outGiven || options.nullSink)
                return fail(L"give one of --out and --null, once");
            outGiven = true;
            options.outPath = argv[++i];
            if (options.outPath.empty())
                return fail(L"--out needs a file name");
        } else if (arg == L"--null") {
            if (outGiven || options.nullSink)
                return fail(L"give one of --out and --null, once");
            options.nullSink = true;
        } else if (arg == L"--seconds") {
            if (!ParseSeconds(argv[++i], &options.seconds))
                return fail(
                    L"--seconds takes a number of seconds above 0 and up to 1000000, not \"" +
                    std::wstring(argv[i]) + L"\"");
        } else if (arg == L"--frames") {
            options.framesPath = argv[++i];
            if (options.framesPath.empty())
                return fail(L"--frames needs a file name");
        } else if (arg == L"--stats") {
            options.statsPath = argv[++i];
            if (options.statsPath.empty())
                return fail(L"--stats needs a file name");
        } else if (arg == L"--filter") {
            options.filterPath = argv[++i];
            if (options.filterPath.empty())
                return fail(L"--filter needs a path");
        } else if (arg == L"--quiet") {
            options.quiet = true;
        } else if (arg.size() > 1 && arg[0] == L'-') {
            return fail(L"unknown option " + std::wstring(arg));
        } else if (options.address.empty()) {
            options.address = arg;
            if (options.address.empty())
                return fail(L"the address is empty");
        } else {
            return fail(L"one address only; also got \"" + std::wstring(arg) + L"\"");
        }
    }
    if (options.address.empty())
        return fail(L"no address given");
    if (!outGiven && !options.nullSink)
        return fail(L"give --out FILE.avi or --null");
    return ParseResult::Record;
}

const wchar_t* HelpText() {
    return L"usage: lux5rec ADDRESS (--out FILE.avi | --null) [--seconds N] [--frames FILE]\n"
           L"               [--stats FILE] [--filter PATH] [--quiet]\n"
           L"       lux5rec --version\n"
           L"\n"
           L"Records what the luX5NetSource filter receives from a server.\n"
           L"\n"
           L"  ADDRESS         the server, as the filter's Load takes it: LUX5://host:port\n"
           L"  --out FILE.avi  both streams into an AVI file, one chunk per sample\n"
           L"  --null          both streams into Null Renderers\n"
           L"  --seconds N     how long to record from the address load; fractions allowed\n"
           L"                  (default 10)\n"
           L"  --frames FILE   one JSON line per sample in arrival order:\n"
           L"                  {\"stream\":\"video\",\"start\":0,\"stop\":400000,\"sync\":true,"
           L"\"size\":1234,\"crc32\":\"61bf8924\",\"arrival\":0.125}\n"
           L"                  (arrival: seconds from the address load)\n"
           L"  --stats FILE    once a second this process's figures, the frames so far and\n"
           L"                  the filter's own counts:\n"
           L"                  elapsed=<s> working_set=<bytes> peak_working_set=<bytes>\n"
           L"                  private=<bytes> handles=<n> threads=<n> video=<frames>\n"
           L"                  audio=<frames> state=<receiver state> datagrams=<n> bytes=<n>\n"
           L"                  lost=<n> old=<n> resent=<n> recovered=<n> video_written=<n>\n"
           L"                  audio_written=<n> before_key=<n> incomplete=<n> too_large=<n>\n"
           L"                  round_trip_us=<us> resend_after_us=<us> window=<n>\n"
           L"                  reorder_depth=<n> latency_us=<us>\n"
           L"                  (state: waiting, resolving, registering, streaming, refused,\n"
           L"                  no_answer, host_not_found, ended, went_silent; while the filter\n"
           L"                  has not answered: state=unknown and no counts)\n"
           L"  --filter PATH   the filter from this module, not the registered class\n"
           L"                  (without it and unregistered: luX5NetSource.ax beside lux5rec.exe)\n"
           L"  --quiet         no progress line\n"
           L"\n"
           L"The graph runs before the address is loaded, since the pins throw away whatever\n"
           L"arrived before they started. So the pins connect while the video pin still\n"
           L"offers 320 x 240 at 25 fps, the type it has until the server's reply, and the\n"
           L"recording keeps that type whatever format the server announces.\n"
           L"\n"
           L"The summary's server, receiver, network, resent, timer, pipeline and written\n"
           L"lines are the filter's own counts, read through its statistics interface: the\n"
           L"receiver's state as the recording ended, the counts after the stop, when the\n"
           L"receiver is over.\n"
           L"network: datagrams received, their bytes, datagrams missing from the sequence,\n"
           L"old or repeated ones dropped; resent: requests sent again after silence,\n"
           L"datagrams that arrived after one; timer: the smoothed round trip and the\n"
           L"silence after which the request sent last goes again (round_trip_us and\n"
           L"resend_after_us); pipeline: with a server that offered the pipelined\n"
           L"exchange, the window of datagrams asked for, those held for their order and\n"
           L"the latency the pins add to their times unless LatencyMilliseconds is set\n"
           L"(window, reorder_depth, latency_us; resent then counts seqs named\n"
           L"missing); written:\n"
           L"frames into the filter's rings, frames dropped before the first key frame,\n"
           L"incomplete or too large.\n"
           L"\n"
           L"A recording ends before the time is up when the broadcast does: the filter ends\n"
           L"both streams, after what it holds, once the server has sent nothing for the\n"
           L"user's EndAfterSilenceSeconds (a DWORD under HKCU\\Software\\luX5NetSource;\n"
           L"10 s without it, 0 never), and the receiver line says \"ended: the server went\n"
           L"silent\". The streams are then judged up to the last sample of either, so the\n"
           L"silence at the end is no stall, and the outcome says when the broadcast ended.\n"
           L"\n"
           L"Exit codes: 0 recorded, both streams flowing until the time was up or the\n"
           L"broadcast ended; 1 usage error; 2 the filter refused the address; 3 the filter\n"
           L"could not be created; 4 the graph could not be built or run; 5 the server\n"
           L"refused the registration, or what answered is no server of ours; 6 no server\n"
           L"answered, or the host name did not resolve; 7 the stream broke off before the\n"
           L"time was up (the filter ended both streams, not after the server's silence;\n"
           L"also a ring of the filter damaged past repair);\n"
           L"8 a stream stalled: more than 5 s without a sample of it, between two of its\n"
           L"  samples or from when it ran out until the time was up (so also a server's\n"
           L"  clip that ends more than 5 s early, unless the broadcast ended before the\n"
           L"  time was up: a stream carries no end mark);\n"
           L"9 a stream delivered no sample at all;\n"
           L"10 a stream ran out more than 5 s before the other.\n"
           L"A stream runs out at its last sample or, sent faster than live, once the time\n"
           L"its samples span, counted from the first one's arrival, has passed; at the end\n"
           L"of the run at the latest. Why 5 s: a live stream at 25 fps brings a sample\n"
           L"every 40 ms and its audio more often; a lost datagram costs the filter's 1 s\n"
           L"re-send. Where several apply, 2 to 7 come first (they name the cause, the\n"
           L"silence is its symptom), then 9, 10 and 8.\n";
}
