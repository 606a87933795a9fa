/*
 * Listens on the system's shared debug output channel and turns the lines written by this process
 * into a FilterReport. Start claims the buffer, creates the events and starts a thread that runs
 * Listen until Stop signals it. Listen copies each line out and hands it to TakeLine, which
 * updates the report under the lock that Report takes to copy it.
 */
#include "tools/recorder/debug_monitor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD kBufferSize = 4096; // the process id, then the text
constexpr DWORD kTextSize = kBufferSize - sizeof(DWORD);

// The count after a "<V> <LOST PACKT> " prefix, clamped so that sums cannot overflow.
bool LostCount(const char* line, const char* prefix, long* pCount) {
    const std::size_t length = std::strlen(prefix);
    if (std::strncmp(line, prefix, length) != 0)
        return false;
    char* end = nullptr;
    const long count = std::strtol(line + length, &end, 10);
    // Without digits strtol ends where it began, and the line is not taken as a count.
    if (end == line + length)
        return false;
    *pCount = count;
    return true;
}

} // namespace

CDebugMonitor::~CDebugMonitor() {
    // The thread reads the view, so it must have ended before the view is unmapped.
    Stop();
    if (m_pBuffer)
        UnmapViewOfFile(m_pBuffer);
}

bool CDebugMonitor::Start() {
    m_mutex.Reset(CreateMutexW(nullptr, FALSE, L"DBWinMutex"));
    // CreateMutexW can leave ERROR_ALREADY_EXISTS too; cleared, the code tested below can only be
    // the mapping's.
    SetLastError(ERROR_SUCCESS);
    m_mapping.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       kBufferSize, L"DBWIN_BUFFER"));
    // Another monitor's buffer is not ours to read, nor ours to keep: held,
    // it would keep the next recorder from listening once that monitor ends.
    if (m_mapping && GetLastError() == ERROR_ALREADY_EXISTS)
        m_mapping.Reset();
    if (!m_mapping)
        return false;
    m_pBuffer = static_cast<const std::uint8_t*>(
        MapViewOfFile(m_mapping.Get(), FILE_MAP_READ, 0, 0, kBufferSize));
    m_bufferReady.Reset(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY"));
    m_dataReady.Reset(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY"));
    // Manual reset, so the stop stays set until the thread sees it; the other two events reset as
    // each wait is satisfied.
    m_stop.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_pBuffer || !m_bufferReady || !m_dataReady || !m_stop)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_report.listening = true;
    }
    // Started last, since Listen uses the view and the events.
    m_thread = std::thread([this] { Listen(); });
    return true;
}

void CDebugMonitor::Stop() {
    // Covers a Start that failed and a second Stop, such as the destructor's.
    if (!m_thread.joinable())
        return;
    SetEvent(m_stop.Get());
    m_thread.join();
}

FilterReport CDebugMonitor::Report() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_report;
}

void CDebugMonitor::Listen() {
    // Data first: a line that is waiting is read even when the stop came too.
    const HANDLE waits[] = {m_dataReady.Get(), m_stop.Get()};
    const DWORD ownProcess = GetCurrentProcessId();
    for (;;) {
        // Tells writers the buffer is free. The last line must be copied out by then, as the next
        // one overwrites it.
        SetEvent(m_bufferReady.Get());
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
            return;
        DWORD processId = 0;
        std::memcpy(&processId, m_pBuffer, sizeof processId);
        char line[kTextSize + 1];
        std::memcpy(line, m_pBuffer + sizeof(DWORD), kTextSize);
        // Ends the string even if the text fills the whole buffer.
        line[kTextSize] = '\0';
        // Other processes write to the same channel; their lines are read, to free the buffer, but
        // not counted.
        if (processId == ownProcess)
            TakeLine(line);
    }
}

void CDebugMonitor::TakeLine(const char* line) {
    std::lock_guard<std::mutex> lock(m_lock);
    long count = 0;
    int frameRate = 0, width = 0, height = 0;
    // Only the beginning is compared, so whatever follows it, such as a line break, does not
    // matter.
    if (std::strncmp(line, "Begin register to server", 24) == 0) {
        m_report.registering = true;
    } else if (std::strncmp(line, "NetThread is over!", 18) == 0) {
        m_report.receiverOver = true;
    } else if (LostCount(line, "<V> <LOST PACKT> ", &count)) {
        // A positive count adds that many missing packets, a negative one counts as a single old
        // packet: 3 adds 3, -2 adds 1, and 0 changes nothing.
        if (count > 0)
            m_report.videoMissing += count;
        else if (count < 0)
            ++m_report.videoOld;
    } else if (LostCount(line, "<A> <LOST PACKT> ", &count)) {
        if (count > 0)
            m_report.audioMissing += count;
        else if (count < 0)
            ++m_report.audioOld;
    } else if (std::sscanf(line, "<%d, %d x %d>", &frameRate, &width, &height) == 3) {
        // Needs all three numbers: "<25, 640 x 480>" sets rate 25, width 640 and height 480, while
        // a partial match leaves the report as it was.
        m_report.accepted = true;
        m_report.frameRate = frameRate;
        m_report.width = width;
        m_report.height = height;
    }
}
