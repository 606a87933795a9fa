#include "proppage/net_source_prop.h"

#include <cwchar>
#include <new>

#include "diag/user_texts.h"
#include "net/address/load_failure.h"
#include "proppage/net_source_prop_resources.h"

namespace {

// The ANSI text read from the box, terminator included, and its wide form.
constexpr int kAddressBufferSize = 260;

} // namespace

CUnknown* WINAPI CNetSourceProp::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* pPage = new (std::nothrow) CNetSourceProp(pUnk);
    if (!pPage && phr)
        *phr = E_OUTOFMEMORY;
    return pPage;
}

CNetSourceProp::CNetSourceProp(LPUNKNOWN pUnk)
    : CBasePropertyPage(nullptr, pUnk, IDD_NETSOURCE_PAGE, IDS_NETSOURCE_TITLE) {}

// CBasePropertyPage

HRESULT CNetSourceProp::OnConnect(IUnknown* pUnknown) {
    // Without the status interface the page still connects, but stays read-only.
    pUnknown->QueryInterface(IID_INetSourceStatus, m_pStatus.OutVoid());
    if (FAILED(pUnknown->QueryInterface(IID_IFileSourceFilter, m_pFileSource.OutVoid()))) {
        // A refused object leaves the page unconnected, its controls disabled.
        m_pStatus.Reset();
        return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT CNetSourceProp::OnDisconnect() {
    // The file-source interface goes either way: nothing else would release it.
    const bool bConnected = bool(m_pStatus);
    m_pStatus.Reset();
    m_pFileSource.Reset();
    return bConnected ? S_OK : E_UNEXPECTED;
}

HRESULT CNetSourceProp::OnActivate() {
    // Decided once: the page does not follow the filter while it is shown.
    const BOOL bEnable = MayChangeAddress() ? TRUE : FALSE;
    EnableWindow(m_hwndEdit, bEnable);
    EnableWindow(m_hwndSave, bEnable);
    return S_OK;
}

HRESULT CNetSourceProp::OnApplyChanges() {
    if (MayChangeAddress())
        SaveAddress();
    return S_OK;
}

INT_PTR CNetSourceProp::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_INITDIALOG:
        m_hwndEdit = GetDlgItem(hwnd, IDC_ADDRESS_EDIT);
        m_hwndSave = GetDlgItem(hwnd, IDC_SAVE_BUTTON);
        m_hwndResult = GetDlgItem(hwnd, IDC_LOAD_RESULT);
        SetDlgItemTextW(hwnd, IDC_ADDRESS_LABEL,
                        diag::TextIn(diag::UserText::AddressLabel, diag::UserLanguage()));
        break;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_SAVE_BUTTON)
            SaveAddress();
        // Typing arrives here too, as the edit box's notifications.
        MarkDirty();
        break;
    case WM_DESTROY:
        // A later Apply must not read a window that is gone, or one that
        // took its handle.
        m_hwndEdit = nullptr;
        m_hwndSave = nullptr;
        m_hwndResult = nullptr;
        break;
    default:
        break;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

bool CNetSourceProp::MayChangeAddress() const {
    return m_pStatus && !m_pStatus->IsBusy();
}

void CNetSourceProp::SaveAddress() {
    if (!m_pFileSource)
        return;
    // Longer text is cut to what the buffer holds.
    char text[kAddressBufferSize];
    if (GetWindowTextA(m_hwndEdit, text, kAddressBufferSize) == 0)
        return;
    WCHAR wide[kAddressBufferSize];
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kAddressBufferSize) == 0)
        return;
    // Rejected text changes nothing in the filter.
    ShowLoadResult(m_pFileSource->Load(wide, nullptr));
}

void CNetSourceProp::ShowLoadResult(HRESULT hr) {
    // What went wrong and what to do, as the recorder says it, or nothing.
    wchar_t text[256] = L"";
    if (FAILED(hr))
        std::swprintf(text, sizeof text / sizeof text[0], L"%ls (0x%08lX)",
                      diag::TextIn(LoadFailureText(hr), diag::UserLanguage()),
                      static_cast<unsigned long>(hr));
    SetWindowTextW(m_hwndResult, text);
}

void CNetSourceProp::MarkDirty() {
    m_bDirty = TRUE;
    if (m_pPageSite)
        m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}
