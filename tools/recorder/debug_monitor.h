#pragma once

// Listens to this process's debug output through the system-wide buffer a
// debug monitor offers (mutex "DBWinMutex", mapping "DBWIN_BUFFER", events
// "DBWIN_BUFFER_READY" and "DBWIN_DATA_READY") and reads the filter's
// progress lines: the format the server accepted with, and the datagrams the
// filter found missing, old or repeated.
//
// Whoever writes debug output waits for the buffer while a monitor exists:
// the monitor must keep listening until the filter and its threads are gone.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tools/recorder/scoped_handle.h"

struct FilterReport {
    bool listening = false;   // whether the debug output could be heard at all
    bool registering = false; // "Begin register to server..."
    bool accepted = false;    // the server's accepting reply, with its format
    int frameRate = 0, width = 0, height = 0;
    std::int64_t videoMissing = 0, audioMissing = 0; // sums of the positive counts
    std::int64_t videoOld = 0, audioOld = 0;         // lines with a negative count
    bool receiverOver = false;                       // "NetThread is over!"
};

class CDebugMonitor {
  public:
    CDebugMonitor() = default;
    ~CDebugMonitor();
    CDebugMonitor(const CDebugMonitor&) = delete;
    CDebugMonitor& operator=(const CDebugMonitor&) = delete;

    // false when the buffer cannot be had (another monitor holds it).
    bool Start();
    // Stops listening; lines written afterwards are not heard.
    void Stop();
    FilterReport Report();

  private:
    void Listen();
    void TakeLine(const char* line);

    CScopedHandle m_mutex, m_mapping, m_bufferReady, m_dataReady, m_stop;
    const std::uint8_t* m_pBuffer = nullptr;
    std::mutex m_lock;
    FilterReport m_report;
    std::thread m_thread;
};
