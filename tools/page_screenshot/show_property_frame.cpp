// Opens the network source's property pages in the platform's own property
// frame, the way a player's "Properties" command does, for a screenshot.
// Usage: show_property_frame READY_FILE DONE_FILE [ADDRESS]
// Once the frame is on screen, writes its place on the screen into READY_FILE
// as "width height left top"; closes the frame once DONE_FILE exists (or after
// a minute). Without ADDRESS the address page is shown answering a mistyped
// address. With ADDRESS the filter streams from that server in a graph of
// its own (both pins into Null Renderers) and the frame opens on the status
// page, which is written down once it shows the stream flowing.

#include <windows.h>
#include <dshow.h>
#include <olectl.h>
#include <prsht.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "filter/net_source_ids.h"
#include "tests/support/property_frame.h"

// The platform's Null Renderer, which its headers do not name.
// {C1F400A4-3F08-11D3-9F0B-006008039E37}
DEFINE_GUID(CLSID_NullRendererFilter, 0xc1f400a4, 0x3f08, 0x11d3, 0x9f, 0x0b, 0x00, 0x60, 0x08,
            0x03, 0x9e, 0x37);

namespace {

constexpr DWORD kGiveUpMs = 60000;
constexpr DWORD kPollMs = 100;
// The address page's box and "Save" button (their resource ids).
constexpr int kAddressEdit = 1000;
constexpr int kSaveButton = 1001;
// The status page's state and datagram count (its resource ids).
constexpr int kStateValue = 1100;
constexpr int kDatagramsValue = 1103;
// Streaming for this long before the picture: the counts have grown.
constexpr DWORD kStreamingMs = 3000;

struct Files {
    const char* pReady;
    const char* pDone;
    bool bStatusPage;
};

template <class T> void Release(T*& p) {
    if (p)
        p->Release();
    p = nullptr;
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

bool TimeLeft(DWORD start) {
    return GetTickCount() - start < kGiveUpMs;
}

// The status page in front, showing a stream that has flowed a while.
bool ShowStreamingStatus(HWND hwndFrame, DWORD start) {
    PostMessageW(hwndFrame, PSM_SETCURSEL, 1, 0);
    DWORD streamingSince = 0;
    while (TimeLeft(start)) {
        Sleep(kPollMs);
        const std::string state = testing_support::FrameControlText(hwndFrame, kStateValue);
        const std::string datagrams = testing_support::FrameControlText(hwndFrame, kDatagramsValue);
        if (state != "Streaming" || std::atol(datagrams.c_str()) == 0) {
            streamingSince = 0;
            continue;
        }
        if (!streamingSince)
            streamingSince = GetTickCount();
        else if (GetTickCount() - streamingSince >= kStreamingMs)
            return true;
    }
    std::fprintf(stderr, "show_property_frame: the status page never showed a stream\n");
    return false;
}

// The address page as it answers a mistyped address: the words under the box.
bool ShowMistypedAddress(HWND hwndFrame) {
    const HWND hwndEdit = testing_support::FrameControl(hwndFrame, kAddressEdit);
    const HWND hwndSave = testing_support::FrameControl(hwndFrame, kSaveButton);
    if (!hwndEdit || !hwndSave) {
        std::fprintf(stderr, "show_property_frame: the address page has no box or button\n");
        return false;
    }
    SetWindowTextA(hwndEdit, "lux5:/192.168.1.20:9001");
    // What a click sends, on the frame's own thread.
    SendMessageW(GetParent(hwndSave), WM_COMMAND, MAKEWPARAM(kSaveButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(hwndSave));
    Sleep(500);
    return true;
}

DWORD WINAPI WatchFrame(LPVOID pParameter) {
    const Files& files = *static_cast<const Files*>(pParameter);
    const DWORD start = GetTickCount();
    const HWND hwndFrame = testing_support::WaitForPropertyFrame(kGiveUpMs, kPollMs);
    if (!hwndFrame)
        return 1;
    // Shown as the active window, and time to paint.
    SetForegroundWindow(hwndFrame);
    Sleep(1000);
    const bool bShown =
        files.bStatusPage ? ShowStreamingStatus(hwndFrame, start) : ShowMistypedAddress(hwndFrame);
    if (bShown) {
        WriteFrameRect(files.pReady, hwndFrame);
        while (!Exists(files.pDone) && TimeLeft(start))
            Sleep(kPollMs);
    }
    PostMessageW(hwndFrame, WM_COMMAND, IDCANCEL, 0);
    return bShown ? 0 : 1;
}

// The first pin of a filter.
HRESULT FirstPin(IBaseFilter* pFilter, IPin** ppPin) {
    IEnumPins* pPins = nullptr;
    HRESULT hr = pFilter->EnumPins(&pPins);
    if (SUCCEEDED(hr))
        hr = pPins->Next(1, ppPin, nullptr) == S_OK ? S_OK : E_FAIL;
    Release(pPins);
    return hr;
}

// One of the filter's pins into a Null Renderer of its own.
HRESULT ConnectToNullRenderer(IGraphBuilder* pGraph, IBaseFilter* pFilter, LPCWSTR pPinName) {
    IBaseFilter* pRenderer = nullptr;
    IPin* pOutput = nullptr;
    IPin* pInput = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_NullRendererFilter, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, reinterpret_cast<void**>(&pRenderer));
    if (SUCCEEDED(hr))
        hr = pGraph->AddFilter(pRenderer, pPinName);
    if (SUCCEEDED(hr))
        hr = pFilter->FindPin(pPinName, &pOutput);
    if (SUCCEEDED(hr))
        hr = FirstPin(pRenderer, &pInput);
    if (SUCCEEDED(hr))
        hr = pGraph->ConnectDirect(pOutput, pInput, nullptr);
    Release(pInput);
    Release(pOutput);
    Release(pRenderer);
    return hr;
}

// The graph runs before the address is loaded, as in a player: the pins
// start with empty rings and the stream's first key frame.
HRESULT StartStreaming(IUnknown* pFilterUnknown, LPCWSTR pAddress, IGraphBuilder** ppGraph) {
    IBaseFilter* pFilter = nullptr;
    IMediaControl* pControl = nullptr;
    IFileSourceFilter* pFileSource = nullptr;
    HRESULT hr =
        pFilterUnknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pFilter));
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(ppGraph));
    if (SUCCEEDED(hr))
        hr = (*ppGraph)->AddFilter(pFilter, L"luX5NetSource");
    for (LPCWSTR pPin : {L"Video", L"Audio"})
        if (SUCCEEDED(hr))
            hr = ConnectToNullRenderer(*ppGraph, pFilter, pPin);
    if (SUCCEEDED(hr))
        hr = (*ppGraph)->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl));
    if (SUCCEEDED(hr))
        hr = pControl->Run();
    if (SUCCEEDED(hr))
        hr = pFilterUnknown->QueryInterface(IID_IFileSourceFilter,
                                            reinterpret_cast<void**>(&pFileSource));
    if (SUCCEEDED(hr))
        hr = pFileSource->Load(pAddress, nullptr);
    Release(pFileSource);
    Release(pControl);
    Release(pFilter);
    return hr;
}

void StopStreaming(IGraphBuilder*& pGraph) {
    IMediaControl* pControl = nullptr;
    if (pGraph &&
        SUCCEEDED(pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl))))
        pControl->Stop();
    Release(pControl);
    Release(pGraph);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: show_property_frame READY_FILE DONE_FILE [ADDRESS]\n");
        return 2;
    }
    const Files files = {argv[1], argv[2], argc == 4};
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    IUnknown* pFilter = nullptr;
    IGraphBuilder* pGraph = nullptr;
    ISpecifyPropertyPages* pSpecify = nullptr;
    CAUUID pages = {0, nullptr};
    HRESULT hr = CoCreateInstance(CLSID_NetSource, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&pFilter));
    if (SUCCEEDED(hr) && files.bStatusPage) {
        WCHAR address[260];
        MultiByteToWideChar(CP_ACP, 0, argv[3], -1, address, 260);
        hr = StartStreaming(pFilter, address, &pGraph);
    }
    if (SUCCEEDED(hr))
        hr =
            pFilter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pSpecify));
    if (SUCCEEDED(hr))
        hr = pSpecify->GetPages(&pages);
    DWORD watched = 1;
    if (SUCCEEDED(hr)) {
        HANDLE hWatcher =
            CreateThread(nullptr, 0, WatchFrame, const_cast<Files*>(&files), 0, nullptr);
        hr = OleCreatePropertyFrame(nullptr, 0, 0, L"luX5NetSource", 1, &pFilter, pages.cElems,
                                    pages.pElems, LOCALE_USER_DEFAULT, 0, nullptr);
        if (hWatcher) {
            WaitForSingleObject(hWatcher, INFINITE);
            GetExitCodeThread(hWatcher, &watched);
            CloseHandle(hWatcher);
        }
    }
    if (FAILED(hr))
        std::fprintf(stderr, "show_property_frame: 0x%08lx\n", hr);
    CoTaskMemFree(pages.pElems);
    Release(pSpecify);
    StopStreaming(pGraph);
    Release(pFilter);
    CoUninitialize();
    return SUCCEEDED(hr) && watched == 0 ? 0 : 1;
}
