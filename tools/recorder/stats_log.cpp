#include "tools/recorder/stats_log.h"

#include <cmath>
#include <cstdio>

#include "tools/recorder/process_figures.h"

bool CStatsLog::Open(const std::wstring& path, HRESULT* pError) {
    m_file.Reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file) {
        *pError = HRESULT_FROM_WIN32(GetLastError());
        m_file.Reset();
        return false;
    }
    return true;
}

void CStatsLog::Update(double elapsed, std::uint64_t videoFrames, std::uint64_t audioFrames) {
    if (!m_file || elapsed < m_nextDue)
        return;
    // After a late wake-up the next line is still due on a whole second.
    m_nextDue = std::floor(elapsed) + 1;
    const ProcessFigures figures = SampleThisProcess();
    char line[256];
    const int length = std::snprintf(
        line, sizeof line,
        "elapsed=%.2f working_set=%llu peak_working_set=%llu private=%llu handles=%lu "
        "threads=%lu video=%llu audio=%llu\n",
        elapsed, static_cast<unsigned long long>(figures.workingSet),
        static_cast<unsigned long long>(figures.peakWorkingSet),
        static_cast<unsigned long long>(figures.privateBytes), figures.handles, figures.threads,
        static_cast<unsigned long long>(videoFrames), static_cast<unsigned long long>(audioFrames));
    if (length <= 0 || length >= int(sizeof line))
        return;
    DWORD written = 0;
    if (!WriteFile(m_file.Get(), line, DWORD(length), &written, nullptr) ||
        written != DWORD(length))
        m_bWriteFailed = true;
}
