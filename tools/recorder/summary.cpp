#include "tools/recorder/summary.h"

#include <cwchar>
#include <cwctype>

#include "proppage/status_text.h"

namespace {

std::wstring StreamLine(const StreamCounts& counts) {
    wchar_t line[200];
    if (counts.hasStart)
        std::swprintf(line, 200, L"%llu frames, %llu bytes, first start %lld, last %lld (100 ns)",
                      static_cast<unsigned long long>(counts.frames),
                      static_cast<unsigned long long>(counts.bytes),
                      static_cast<long long>(counts.firstStart),
                      static_cast<long long>(counts.lastStart));
    else
        std::swprintf(line, 200, L"%llu frames, %llu bytes",
                      static_cast<unsigned long long>(counts.frames),
                      static_cast<unsigned long long>(counts.bytes));
    return line;
}

// When the samples came, under the stream's line: a stall shows as a long gap.
std::wstring ArrivalLine(const StreamCounts& counts) {
    wchar_t line[160];
    if (counts.frames == 0)
        return L"nothing arrived";
    if (counts.frames == 1)
        std::swprintf(line, 160, L"arrived at %.2f s", counts.firstArrival);
    else
        std::swprintf(line, 160, L"arrived from %.2f s to %.2f s, longest gap %.2f s from %.2f s",
                      counts.firstArrival, counts.lastArrival, counts.longestGap,
                      counts.longestGapFrom);
    return line;
}

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// A line of the filter's counts: the format holds one %lld for each.
template <class... Counts> std::wstring CountLine(const wchar_t* pFormat, Counts... counts) {
    wchar_t line[200];
    std::swprintf(line, 200, pFormat, static_cast<long long>(counts)...);
    return line;
}

std::wstring ServerLine(const FilterCounts& filter) {
    const std::string server = ServerText(filter.last);
    const std::string prefix = server.empty() ? "" : server + ", ";
    if (!FormatAnnounced(filter.last))
        return Wide(prefix + "no accepting reply");
    return Wide(prefix + FormatText(filter.last));
}

// Where the receiver was when the recording ended, before the stop ended it.
std::wstring ReceiverLine(const FilterCounts& filter) {
    const char* pText = ReceiverStateText(filter.stateBeforeStop);
    if (!pText)
        return L"in an unknown state " + std::to_wstring(filter.stateBeforeStop);
    std::wstring text = Wide(pText);
    text[0] = wchar_t(std::towlower(text[0]));
    return text;
}

std::wstring NetworkLine(const FilterCounts& filter) {
    const NetSourceStatistics& s = filter.last;
    return CountLine(L"%lld datagrams, %lld bytes; %lld lost, %lld old or repeated", s.llDatagrams,
                     s.llBytes, s.llLost, s.llOldOrRepeated);
}

std::wstring ResentLine(const FilterCounts& filter) {
    const NetSourceStatistics& s = filter.last;
    return CountLine(L"%lld requests after silence, %lld datagrams arrived after them", s.llResent,
                     s.llRecovered);
}

std::wstring TimerLine(const FilterCounts& filter) {
    const NetSourceStatistics& s = filter.last;
    if (!TimerRunning(s))
        return L"not running (the receiver did not stream)";
    return Wide("round trip " + MillisecondsText(s.llRoundTripUs) + ", asks again after " +
                MillisecondsText(s.llResendAfterUs) + " of silence");
}

std::wstring PipelineLine(const FilterCounts& filter) {
    const NetSourceStatistics& s = filter.last;
    if (s.llWindow == 0)
        return L"not used (one datagram at a time)";
    return CountLine(L"window %lld datagrams, %lld held for their order", s.llWindow,
                     s.llReorderDepth) +
           Wide("; latency " + MillisecondsText(s.llLatencyUs));
}

std::wstring WrittenLine(const FilterCounts& filter) {
    const NetSourceStatistics& s = filter.last;
    return CountLine(L"%lld video and %lld audio frames; dropped %lld before the key frame, "
                     L"%lld incomplete, %lld too large",
                     s.llVideoFrames, s.llAudioFrames, s.llBeforeKey, s.llIncomplete, s.llTooLarge);
}

// A line from the filter's statistics, which a filter without the interface
// has none of.
std::wstring FilterLine(const FilterCounts& filter, std::wstring (*pLine)(const FilterCounts&)) {
    return filter.known ? pLine(filter) : L"not known (the filter has no statistics interface)";
}

} // namespace

std::wstring FormatSummary(const Summary& summary) {
    wchar_t duration[32];
    std::swprintf(duration, 32, L"%.2f s", summary.seconds);
    wchar_t exitCode[16];
    std::swprintf(exitCode, 16, L" (exit %d)", int(summary.outcome.code));

    std::wstring text;
    text += L"address:  " + summary.address + L"\n";
    text += L"server:   " + FilterLine(summary.filter, ServerLine) + L"\n";
    text += L"duration: " + std::wstring(duration) + L"\n";
    text += L"video:    " + StreamLine(summary.video) + L"\n";
    text += L"          " + ArrivalLine(summary.video) + L"\n";
    text += L"audio:    " + StreamLine(summary.audio) + L"\n";
    text += L"          " + ArrivalLine(summary.audio) + L"\n";
    text += L"receiver: " + FilterLine(summary.filter, ReceiverLine) + L"\n";
    text += L"network:  " + FilterLine(summary.filter, NetworkLine) + L"\n";
    text += L"resent:   " + FilterLine(summary.filter, ResentLine) + L"\n";
    text += L"timer:    " + FilterLine(summary.filter, TimerLine) + L"\n";
    text += L"pipeline: " + FilterLine(summary.filter, PipelineLine) + L"\n";
    text += L"written:  " + FilterLine(summary.filter, WrittenLine) + L"\n";
    text += L"output:   " + (summary.outPath.empty() ? L"none (--null)" : summary.outPath) + L"\n";
    if (!summary.framesPath.empty())
        text += L"frames:   " + summary.framesPath +
                (summary.framesWriteFailed ? L" (some lines could not be written)" : L"") + L"\n";
    if (!summary.statsPath.empty())
        text += L"stats:    " + summary.statsPath +
                (summary.statsWriteFailed ? L" (some lines could not be written)" : L"") + L"\n";
    const std::wstring& reason = summary.outcome.reason.empty() && summary.outcome.code == kRecorded
                                     ? std::wstring(L"recorded")
                                     : summary.outcome.reason;
    text += L"outcome:  " + reason + exitCode + L"\n";
    return text;
}
