#pragma once

// The filter reports a failed registration with a message box from its
// receiver thread, which stays blocked until the box closes. A thread of
// ours looks for such a box every 100 ms, keeps its text and closes it; it
// must run until the filter is gone, since the filter's release waits for
// the receiver.

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class CMessageBoxWatch {
  public:
    CMessageBoxWatch();
    ~CMessageBoxWatch();
    CMessageBoxWatch(const CMessageBoxWatch&) = delete;
    CMessageBoxWatch& operator=(const CMessageBoxWatch&) = delete;

    // The text of the first box, empty while none was seen.
    std::wstring FirstText();

  private:
    void Watch();
    void CloseBoxes();
    static BOOL CALLBACK VisitWindow(HWND hwnd, LPARAM lParam);

    const DWORD m_mainThreadId;
    std::atomic<bool> m_bStop{false};
    std::mutex m_lock;
    std::wstring m_firstText;
    std::thread m_thread;
};
