// Opens the network source's property pages in the platform's own property
// frame, the way a player's "Properties" command does, for a screenshot.
// Usage: show_property_frame READY_FILE DONE_FILE
// Once the frame is on screen, writes its place on the screen into READY_FILE
// as "width height left top"; closes the frame once DONE_FILE exists (or after
// a minute).

#include <windows.h>
#include <dshow.h>
#include <olectl.h>

#include <cstdio>

#include "filter/net_source_ids.h"

namespace {

constexpr DWORD kGiveUpMs = 60000;
constexpr DWORD kPollMs = 100;

struct Files {
    const char* pReady;
    const char* pDone;
};

// The frame: this process's visible top-level dialog.
BOOL CALLBACK FindFrame(HWND hwnd, LPARAM lParam) {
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

bool Exists(const char* pPath) {
    return GetFileAttributesA(pPath) != INVALID_FILE_ATTRIBUTES;
}

// Written whole under another name first: the script polls for READY_FILE.
void WriteFrameRect(const char* pPath, HWND hwndFrame) {
    RECT rect;
    GetWindowRect(hwndFrame, &rect);
    char partial[MAX_PATH + 8];
    std::snprintf(partial, sizeof partial, "%s.part", pPath);
    FILE* pFile = std::fopen(partial, "w");
    if (!pFile)
        return;
    std::fprintf(pFile, "%ld %ld %ld %ld\n", rect.right - rect.left, rect.bottom - rect.top,
                 rect.left, rect.top);
    std::fclose(pFile);
    MoveFileA(partial, pPath);
}

DWORD WINAPI WatchFrame(LPVOID pParameter) {
    const Files& files = *static_cast<const Files*>(pParameter);
    HWND hwndFrame = nullptr;
    const DWORD start = GetTickCount();
    while (!hwndFrame && GetTickCount() - start < kGiveUpMs) {
        Sleep(kPollMs);
        EnumWindows(FindFrame, reinterpret_cast<LPARAM>(&hwndFrame));
    }
    if (!hwndFrame)
        return 1;
    // Shown as the active window, and time to paint.
    SetForegroundWindow(hwndFrame);
    Sleep(1000);
    WriteFrameRect(files.pReady, hwndFrame);
    while (!Exists(files.pDone) && GetTickCount() - start < kGiveUpMs)
        Sleep(kPollMs);
    PostMessageW(hwndFrame, WM_COMMAND, IDCANCEL, 0);
    return 0;
}

template <class T> void Release(T*& p) {
    if (p)
        p->Release();
    p = nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: show_property_frame READY_FILE DONE_FILE\n");
        return 2;
    }
    const Files files = {argv[1], argv[2]};
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    IUnknown* pFilter = nullptr;
    ISpecifyPropertyPages* pSpecify = nullptr;
    CAUUID pages = {0, nullptr};
    HRESULT hr = CoCreateInstance(CLSID_NetSource, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&pFilter));
    if (SUCCEEDED(hr))
        hr =
            pFilter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pSpecify));
    if (SUCCEEDED(hr))
        hr = pSpecify->GetPages(&pages);
    if (SUCCEEDED(hr)) {
        HANDLE hWatcher =
            CreateThread(nullptr, 0, WatchFrame, const_cast<Files*>(&files), 0, nullptr);
        hr = OleCreatePropertyFrame(nullptr, 0, 0, L"luX5NetSource", 1, &pFilter, pages.cElems,
                                    pages.pElems, LOCALE_USER_DEFAULT, 0, nullptr);
        if (hWatcher) {
            WaitForSingleObject(hWatcher, INFINITE);
            CloseHandle(hWatcher);
        }
    }
    if (FAILED(hr))
        std::fprintf(stderr, "show_property_frame: 0x%08lx\n", hr);
    CoTaskMemFree(pages.pElems);
    Release(pSpecify);
    Release(pFilter);
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
}
