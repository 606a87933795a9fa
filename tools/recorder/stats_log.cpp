#include "tools/recorder/stats_log.h"

#include <cmath>
#include <cstdio>

#include "proppage/status_text.h"
#include "tools/recorder/process_figures.h"

namespace {

std::string ProcessWords(double elapsed, std::uint64_t videoFrames, std::uint64_t audioFrames) {
    const ProcessFigures figures = SampleThisProcess();
    char text[256];
    std::snprintf(text, sizeof text,
                  "elapsed=%.2f working_set=%llu peak_working_set=%llu private=%llu handles=%lu "
                  "threads=%lu video=%llu audio=%llu",
                  elapsed, static_cast<unsigned long long>(figures.workingSet),
                  static_cast<unsigned long long>(figures.peakWorkingSet),
                  static_cast<unsigned long long>(figures.privateBytes), figures.handles,
                  figures.threads, static_cast<unsigned long long>(videoFrames),
                  static_cast<unsigned long long>(audioFrames));
    return text;
}

// " state=streaming datagrams=... too_large=...", or " state=unknown".
std::string FilterWords(const NetSourceStatistics* pFilter) {
    if (!pFilter)
        return " state=unknown";
    const char* pState = ReceiverStateToken(pFilter->lState);
    auto n = [](LONGLONG count) { return static_cast<long long>(count); };
    char text[512];
    std::snprintf(text, sizeof text,
                  " state=%s datagrams=%lld bytes=%lld lost=%lld old=%lld resent=%lld "
                  "recovered=%lld video_written=%lld audio_written=%lld before_key=%lld "
                  "incomplete=%lld too_large=%lld round_trip_us=%lld resend_after_us=%lld "
                  "window=%lld reorder_depth=%lld latency_us=%lld",
                  pState ? pState : "unknown", n(pFilter->llDatagrams), n(pFilter->llBytes),
                  n(pFilter->llLost), n(pFilter->llOldOrRepeated), n(pFilter->llResent),
                  n(pFilter->llRecovered), n(pFilter->llVideoFrames), n(pFilter->llAudioFrames),
                  n(pFilter->llBeforeKey), n(pFilter->llIncomplete), n(pFilter->llTooLarge),
                  n(pFilter->llRoundTripUs), n(pFilter->llResendAfterUs), n(pFilter->llWindow),
                  n(pFilter->llReorderDepth), n(pFilter->llLatencyUs));
    return text;
}

} // namespace

bool CStatsLog::Open(const std::wstring& path, HRESULT* pError) {
    // Others may read the file while the recording still runs.
    m_file.Reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file) {
        *pError = HRESULT_FROM_WIN32(GetLastError());
        // Comes after GetLastError, whose value a further system call could change.
        m_file.Reset();
        return false;
    }
    return true;
}

void CStatsLog::Update(double elapsed, std::uint64_t videoFrames, std::uint64_t audioFrames,
                       const NetSourceStatistics* pFilter) {
    // The first line is due at 1 s. If 3 is due and the call comes at 5.4, one line is written and
    // 6 is due next; the seconds passed over are not made up.
    if (!m_file || elapsed < m_nextDue)
        return;
    // After a late wake-up the next line is still due on a whole second.
    m_nextDue = std::floor(elapsed) + 1;
    const std::string line =
        ProcessWords(elapsed, videoFrames, audioFrames) + FilterWords(pFilter) + "\n";
    DWORD written = 0;
    // A short write counts as a failure too. The flag is never cleared, but later lines are still
    // tried.
    if (!WriteFile(m_file.Get(), line.data(), DWORD(line.size()), &written, nullptr) ||
        written != DWORD(line.size()))
        m_bWriteFailed = true;
}
