#include "proppage/net_source_status_page.h"

#include <cstdio>
#include <new>
#include <string>

#include "proppage/net_source_status_page_resources.h"
#include "proppage/status_text.h"

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
// What a value shows while there is none: before the server accepted, or
// without a filter to ask.
constexpr char kNone[] = "-";

// Only a changed text is set: the values would flicker twice a second.
void SetText(HWND hwndDialog, int id, const std::string& text) {
    char current[300] = "";
    GetDlgItemTextA(hwndDialog, id, current, sizeof current);
    if (text != current)
        SetDlgItemTextA(hwndDialog, id, text.c_str());
}

std::string OrNone(const std::string& text) {
    return text.empty() ? kNone : text;
}

std::string StateText(LONG lState) {
    if (const char* pText = ReceiverStateText(lState))
        return pText;
    return "Unknown (" + std::to_string(lState) + ")";
}

struct CountField {
    int id;
    LONGLONG NetSourceStatistics::*pCount;
};

constexpr CountField kCounts[] = {
    {IDC_STATUS_DATAGRAMS, &NetSourceStatistics::llDatagrams},
    {IDC_STATUS_BYTES, &NetSourceStatistics::llBytes},
    {IDC_STATUS_LOST, &NetSourceStatistics::llLost},
    {IDC_STATUS_OLD, &NetSourceStatistics::llOldOrRepeated},
    {IDC_STATUS_RESENT, &NetSourceStatistics::llResent},
    {IDC_STATUS_RECOVERED, &NetSourceStatistics::llRecovered},
    {IDC_STATUS_VIDEO_FRAMES, &NetSourceStatistics::llVideoFrames},
    {IDC_STATUS_AUDIO_FRAMES, &NetSourceStatistics::llAudioFrames},
    {IDC_STATUS_BEFORE_KEY, &NetSourceStatistics::llBeforeKey},
    {IDC_STATUS_INCOMPLETE, &NetSourceStatistics::llIncomplete},
    {IDC_STATUS_TOO_LARGE, &NetSourceStatistics::llTooLarge},
    {IDC_STATUS_WINDOW, &NetSourceStatistics::llWindow},
    {IDC_STATUS_REORDER_DEPTH, &NetSourceStatistics::llReorderDepth},
};

// The re-send timer's times and the latency, in ms.
constexpr CountField kTimes[] = {
    {IDC_STATUS_ROUND_TRIP, &NetSourceStatistics::llRoundTripUs},
    {IDC_STATUS_RESEND_AFTER, &NetSourceStatistics::llResendAfterUs},
    {IDC_STATUS_LATENCY, &NetSourceStatistics::llLatencyUs},
};

void ShowStatistics(HWND hwnd, const NetSourceStatistics& statistics) {
    SetText(hwnd, IDC_STATUS_STATE, StateText(statistics.lState));
    SetText(hwnd, IDC_STATUS_SERVER, OrNone(ServerText(statistics)));
    SetText(hwnd, IDC_STATUS_FORMAT, OrNone(FormatText(statistics)));
    for (const CountField& field : kCounts)
        SetText(hwnd, field.id, std::to_string(statistics.*field.pCount));
    // Nothing measured before the stream began.
    for (const CountField& field : kTimes)
        SetText(hwnd, field.id,
                TimerRunning(statistics) ? MillisecondsText(statistics.*field.pCount) : kNone);
}

// Without a filter, or when it could not answer: the reason where the state
// goes, nothing in the other places.
void ShowNothing(HWND hwnd, const std::string& reason) {
    SetText(hwnd, IDC_STATUS_STATE, reason);
    SetText(hwnd, IDC_STATUS_SERVER, kNone);
    SetText(hwnd, IDC_STATUS_FORMAT, kNone);
    for (const CountField& field : kCounts)
        SetText(hwnd, field.id, kNone);
    for (const CountField& field : kTimes)
        SetText(hwnd, field.id, kNone);
}

} // namespace

CUnknown* WINAPI CNetSourceStatusPage::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* pPage = new (std::nothrow) CNetSourceStatusPage(pUnk);
    if (!pPage && phr)
        *phr = E_OUTOFMEMORY;
    return pPage;
}

CNetSourceStatusPage::CNetSourceStatusPage(LPUNKNOWN pUnk)
    : CBasePropertyPage(nullptr, pUnk, IDD_NETSOURCE_STATUS_PAGE, IDS_NETSOURCE_STATUS_TITLE) {}

// CBasePropertyPage

HRESULT CNetSourceStatusPage::OnConnect(IUnknown* pUnknown) {
    // Nothing to show of an object without statistics.
    if (FAILED(pUnknown->QueryInterface(IID_INetSourceStatistics, m_pStatistics.OutVoid())))
        return E_NOINTERFACE;
    return S_OK;
}

HRESULT CNetSourceStatusPage::OnDisconnect() {
    const bool bConnected = bool(m_pStatistics);
    m_pStatistics.Reset();
    return bConnected ? S_OK : E_UNEXPECTED;
}

HRESULT CNetSourceStatusPage::OnActivate() {
    // The values are there when the frame first shows the page.
    Refresh();
    return S_OK;
}

INT_PTR CNetSourceStatusPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_SHOWWINDOW:
        if (wParam) {
            Refresh();
            StartRefresh();
        } else {
            StopRefresh();
        }
        break;
    case WM_TIMER:
        // A frame may hide the page's tab, not the page: shown is what the
        // user can see.
        if (wParam == kRefreshTimer && IsWindowVisible(hwnd))
            Refresh();
        break;
    default:
        break;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

void CNetSourceStatusPage::StartRefresh() {
    if (m_hwnd)
        SetTimer(m_hwnd, kRefreshTimer, kRefreshMs, nullptr);
}

void CNetSourceStatusPage::StopRefresh() {
    if (m_hwnd)
        KillTimer(m_hwnd, kRefreshTimer);
}

void CNetSourceStatusPage::Refresh() {
    if (!m_hwnd)
        return;
    if (!m_pStatistics) {
        ShowNothing(m_hwnd, "No filter");
        return;
    }
    NetSourceStatistics statistics = {};
    const HRESULT hr = m_pStatistics->GetStatistics(&statistics);
    if (FAILED(hr)) {
        char reason[48];
        std::snprintf(reason, sizeof reason, "Not available (0x%08lx)",
                      static_cast<unsigned long>(hr));
        ShowNothing(m_hwnd, reason);
        return;
    }
    ShowStatistics(m_hwnd, statistics);
}
