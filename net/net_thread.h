#pragma once

// The receiver thread: runs the receiver (net/protocol/receiver.h) over Winsock for
// its filter. At most one runs in a process.

#include <windows.h>

#include "net/protocol/receiver_host.h"

// A filter's receiver thread, if it got one.
class CNetThread {
  public:
    CNetThread() = default;
    ~CNetThread() { Join(); }
    CNetThread(const CNetThread&) = delete;
    CNetThread& operator=(const CNetThread&) = delete;

    // Starts the receiver for host unless one runs in the process already.
    bool Start(IReceiverHost* host);
    // Waits until the thread has ended, closing a message box it shows. The
    // host has asked it to stop before.
    void Join();
    bool Running() const { return m_hThread != nullptr; }

  private:
    HANDLE m_hThread = nullptr;
    DWORD m_threadId = 0;
};

// Whether a receiver runs in this process.
bool NetThreadRunning();

// The thread's start routine; its argument is the IReceiverHost.
DWORD WINAPI NetThreadProc(LPVOID pHost);
