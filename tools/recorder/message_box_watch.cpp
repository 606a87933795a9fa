#include "tools/recorder/message_box_watch.h"

namespace {

constexpr DWORD kPollMs = 100;
constexpr UINT kTextWaitMs = 1000;
constexpr wchar_t kCaption[] = L"luX5NetSource";
constexpr int kTextSize = 512;

// A window's text, asked of its thread with a time limit.
std::wstring WindowText(HWND hwnd) {
    wchar_t text[kTextSize] = L"";
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, kTextSize, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG | SMTO_BLOCK, kTextWaitMs, &copied))
        return {};
    text[kTextSize - 1] = L'\0';
    return text;
}

std::wstring ClassName(HWND hwnd) {
    wchar_t name[64] = L"";
    GetClassNameW(hwnd, name, 64);
    return name;
}

// The box's message: its Static child that has text (the icon has none).
BOOL CALLBACK FindMessageText(HWND hwnd, LPARAM lParam) {
    if (_wcsicmp(ClassName(hwnd).c_str(), L"Static") != 0)
        return TRUE;
    std::wstring text = WindowText(hwnd);
    if (text.empty())
        return TRUE;
    *reinterpret_cast<std::wstring*>(lParam) = std::move(text);
    return FALSE;
}

} // namespace

CMessageBoxWatch::CMessageBoxWatch()
    : m_mainThreadId(GetCurrentThreadId()), m_thread([this] { Watch(); }) {}

CMessageBoxWatch::~CMessageBoxWatch() {
    m_bStop.store(true);
    m_thread.join();
}

std::wstring CMessageBoxWatch::FirstText() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_firstText;
}

void CMessageBoxWatch::Watch() {
    while (!m_bStop.load()) {
        CloseBoxes();
        Sleep(kPollMs);
    }
    // One last look: a box that came up just now must not outlive us.
    CloseBoxes();
}

void CMessageBoxWatch::CloseBoxes() {
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(this));
}

BOOL CALLBACK CMessageBoxWatch::VisitWindow(HWND hwnd, LPARAM lParam) {
    auto* pThis = reinterpret_cast<CMessageBoxWatch*>(lParam);
    DWORD processId = 0;
    const DWORD threadId = GetWindowThreadProcessId(hwnd, &processId);
    // The main thread's windows are left alone: it may be blocked in the
    // graph's Stop and could not answer.
    if (processId != GetCurrentProcessId() || threadId == pThis->m_mainThreadId ||
        ClassName(hwnd) != L"#32770" || WindowText(hwnd) != kCaption)
        return TRUE;
    std::wstring text;
    EnumChildWindows(hwnd, FindMessageText, reinterpret_cast<LPARAM>(&text));
    {
        std::lock_guard<std::mutex> lock(pThis->m_lock);
        if (pThis->m_firstText.empty())
            pThis->m_firstText = text.empty() ? L"(a message without text)" : text;
    }
    // What the box's OK button does.
    PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
    return TRUE;
}
