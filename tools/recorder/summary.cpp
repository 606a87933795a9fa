#include "tools/recorder/summary.h"

#include <cwchar>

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

std::wstring ServerLine(const FilterReport& report) {
    if (!report.listening)
        return L"not known (the filter's debug output could not be heard)";
    if (!report.accepted)
        return L"no accepting reply";
    wchar_t line[80];
    std::swprintf(line, 80, L"%d x %d at %d fps", report.width, report.height, report.frameRate);
    return line;
}

std::wstring MissingLine(const FilterReport& report) {
    if (!report.listening)
        return L"not known (the filter's debug output could not be heard)";
    wchar_t line[160];
    std::swprintf(
        line, 160, L"datagrams video %lld, audio %lld; old or repeated video %lld, audio %lld",
        static_cast<long long>(report.videoMissing), static_cast<long long>(report.audioMissing),
        static_cast<long long>(report.videoOld), static_cast<long long>(report.audioOld));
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
    text += L"server:   " + ServerLine(summary.report) + L"\n";
    text += L"duration: " + std::wstring(duration) + L"\n";
    text += L"video:    " + StreamLine(summary.video) + L"\n";
    text += L"          " + ArrivalLine(summary.video) + L"\n";
    text += L"audio:    " + StreamLine(summary.audio) + L"\n";
    text += L"          " + ArrivalLine(summary.audio) + L"\n";
    text += L"missing:  " + MissingLine(summary.report) + L"\n";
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
