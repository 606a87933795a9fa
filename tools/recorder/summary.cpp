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

constexpr wchar_t kNotKnown[] = L"not known (the filter has no statistics interface)";

std::wstring ServerLine(const FilterCounts& filter) {
    if (!filter.known)
        return kNotKnown;
    const std::string server = ServerText(filter.last);
    const std::string prefix = server.empty() ? "" : server + ", ";
    if (!FormatAnnounced(filter.last))
        return Wide(prefix + "no accepting reply");
    return Wide(prefix + FormatText(filter.last));
}

// Where the receiver was when the recording ended, before the stop ended it.
std::wstring ReceiverLine(const FilterCounts& filter) {
    if (!filter.known)
        return kNotKnown;
    const char* pText = ReceiverStateText(filter.stateBeforeStop);
    if (!pText)
        return L"in an unknown state " + std::to_wstring(filter.stateBeforeStop);
    std::wstring text = Wide(pText);
    text[0] = wchar_t(std::towlower(text[0]));
    return text;
}

std::wstring NetworkLine(const FilterCounts& filter) {
    if (!filter.known)
        return kNotKnown;
    const NetSourceStatistics& s = filter.last;
    wchar_t line[200];
    std::swprintf(line, 200, L"%lld datagrams, %lld bytes; %lld lost, %lld old or repeated",
                  static_cast<long long>(s.llDatagrams), static_cast<long long>(s.llBytes),
                  static_cast<long long>(s.llLost), static_cast<long long>(s.llOldOrRepeated));
    return line;
}

std::wstring ResentLine(const FilterCounts& filter) {
    if (!filter.known)
        return kNotKnown;
    const NetSourceStatistics& s = filter.last;
    wchar_t line[160];
    std::swprintf(line, 160, L"%lld requests after silence, %lld datagrams arrived after them",
                  static_cast<long long>(s.llResent), static_cast<long long>(s.llRecovered));
    return line;
}

std::wstring WrittenLine(const FilterCounts& filter) {
    if (!filter.known)
        return kNotKnown;
    const NetSourceStatistics& s = filter.last;
    wchar_t line[200];
    std::swprintf(line, 200,
                  L"%lld video and %lld audio frames; dropped %lld before the key frame, "
                  L"%lld incomplete, %lld too large",
                  static_cast<long long>(s.llVideoFrames), static_cast<long long>(s.llAudioFrames),
                  static_cast<long long>(s.llBeforeKey), static_cast<long long>(s.llIncomplete),
                  static_cast<long long>(s.llTooLarge));
    return line;
}

} // namespace

std::wstring FormatSummary(const Summary& summary) {
    wchar_t duration[32];
    std::swprintf(duration, 32, L"%.2f s", summary.seconds);
    wchar_t exitCode[16];
    std::swprintf(exitCode, 16, L" (exit %d)", int(summary.outcome.code));

    std::wstring text;
    text += L"address:  " + summary.address + L"\n";
    text += L"server:   " + ServerLine(summary.filter) + L"\n";
    text += L"duration: " + std::wstring(duration) + L"\n";
    text += L"video:    " + StreamLine(summary.video) + L"\n";
    text += L"          " + ArrivalLine(summary.video) + L"\n";
    text += L"audio:    " + StreamLine(summary.audio) + L"\n";
    text += L"          " + ArrivalLine(summary.audio) + L"\n";
    text += L"receiver: " + ReceiverLine(summary.filter) + L"\n";
    text += L"network:  " + NetworkLine(summary.filter) + L"\n";
    text += L"resent:   " + ResentLine(summary.filter) + L"\n";
    text += L"written:  " + WrittenLine(summary.filter) + L"\n";
    text += L"output:   " + (summary.outPath.empty() ? L"none (--null)" : summary.outPath) + L"\n";
    if (!summary.framesPath.empty())
        text += L"frames:   " + summary.framesPath +
                (summary.framesWriteFailed ? L" (some lines could not be written)" : L"") + L"\n";
    if (!summary.statsPath.empty())
        text += L"stats:    " + summary.statsPath +
                (summary.statsWriteFailed ? L" (some lines could not be written)" : L"") + L"\n";
    const std::wstring& reason =
        summary.outcome.code == kRecorded ? std::wstring(L"recorded") : summary.outcome.reason;
    text += L"outcome:  " + reason + exitCode + L"\n";
    return text;
}
