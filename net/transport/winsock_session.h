#pragma once

// Winsock for as long as one of these lives, on the threads that use sockets
// (the receiver's and each name lookup's), not from DllMain, where starting
// it may load other modules under the loader lock. Winsock counts its starts
// itself: each that succeeded is cleaned up, so the process's count is back
// where it was once the last user has ended. A failed start shows later, as
// failing sockets.

// Winsock's header must come before windows.h.
#include <winsock2.h>

class CWinsockSession {
  public:
    CWinsockSession() {
        WSADATA data;
        m_bStarted = WSAStartup(kVersion, &data) == 0;
    }
    ~CWinsockSession() {
        if (m_bStarted)
            WSACleanup();
    }
    CWinsockSession(const CWinsockSession&) = delete;
    CWinsockSession& operator=(const CWinsockSession&) = delete;

  private:
    static constexpr WORD kVersion = 0x0202;

    bool m_bStarted = false;
};
