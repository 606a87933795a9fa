#include "tools/recorder/frames_log.h"

#include <cstdio>

namespace {

// A time the sample does not carry is null, not a made-up number.
void FormatTime(char* buffer, std::size_t size, bool has, REFERENCE_TIME time) {
    if (has)
        std::snprintf(buffer, size, "%lld", static_cast<long long>(time));
    else
        std::snprintf(buffer, size, "null");
}

} // namespace

bool CFramesLog::Open(const std::wstring& path, HRESULT* pError) {
    m_file.Reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file) {
        *pError = HRESULT_FROM_WIN32(GetLastError());
        m_file.Reset();
        return false;
    }
    return true;
}

void CFramesLog::Write(const SampleRecord& record) {
    char start[24], stop[24];
    FormatTime(start, sizeof start, record.hasStart, record.start);
    FormatTime(stop, sizeof stop, record.hasStop, record.stop);
    char line[192];
    const int length = std::snprintf(line, sizeof line,
                                     "{\"stream\":\"%s\",\"start\":%s,\"stop\":%s,\"sync\":%s,"
                                     "\"size\":%ld,\"crc32\":\"%08lx\",\"arrival\":%.3f}\n",
                                     record.stream, start, stop, record.sync ? "true" : "false",
                                     record.size, record.crc32, record.arrival);
    if (length <= 0 || length >= int(sizeof line))
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    DWORD written = 0;
    if (!WriteFile(m_file.Get(), line, DWORD(length), &written, nullptr) ||
        written != DWORD(length))
        m_bWriteFailed.store(true);
}
