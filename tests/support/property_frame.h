#pragma once

// The platform's property frame as a thread other than the frame's own finds
// it while the frame runs modally: for the status page's frame test and for
// tools/page_screenshot, which opens the frame for a picture. Header-only,
// since the screenshot script compiles its program from sources alone.

#include <windows.h>

#include <string>

namespace testing_support {

namespace frame_detail {

// The frame: this process's visible top-level dialog.
inline BOOL CALLBACK FindFrame(HWND hwnd, LPARAM lParam) {
    DWORD processId = 0;
    GetWindowThreadProcessId(hwnd, &processId);
    char className[16] = "";
    GetClassNameA(hwnd, className, sizeof className);
    if (processId != GetCurrentProcessId() || !IsWindowVisible(hwnd) ||
        lstrcmpA(className, "#32770") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(lParam) = hwnd;
    return FALSE;
}

struct ControlSearch {
    int id;
    HWND hwnd;
};

inline BOOL CALLBACK FindControl(HWND hwnd, LPARAM lParam) {
    auto* pSearch = reinterpret_cast<ControlSearch*>(lParam);
    if (GetDlgCtrlID(hwnd) != pSearch->id)
        return TRUE;
    pSearch->hwnd = hwnd;
    return FALSE;
}

} // namespace frame_detail

// The frame once it is on screen, looked for every pollMs; null if it did
// not come within timeoutMs.
inline HWND WaitForPropertyFrame(DWORD timeoutMs, DWORD pollMs = 100) {
    HWND hwndFrame = nullptr;
    const DWORD start = GetTickCount();
    while (!hwndFrame && GetTickCount() - start < timeoutMs) {
        Sleep(pollMs);
        EnumWindows(frame_detail::FindFrame, reinterpret_cast<LPARAM>(&hwndFrame));
    }
    return hwndFrame;
}

// A control of the frame's pages by its id; null while there is none.
inline HWND FrameControl(HWND hwndFrame, int id) {
    frame_detail::ControlSearch search = {id, nullptr};
    EnumChildWindows(hwndFrame, frame_detail::FindControl, reinterpret_cast<LPARAM>(&search));
    return search.hwnd;
}

// The text of a control of the frame's pages by its id, empty while there is
// none.
inline std::string FrameControlText(HWND hwndFrame, int id) {
    const HWND hwnd = FrameControl(hwndFrame, id);
    char text[256] = "";
    if (hwnd)
        GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

} // namespace testing_support
