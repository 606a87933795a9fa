#include "framework/property_page.h"

#include <cwchar>

#include "framework/last_error.h"
#include "framework/module_instance.h"

namespace {

// For the copy of the dialog that GetPageInfo measures: no page behind it.
INT_PTR CALLBACK MeasuringDialogProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

void SetExtendedStyle(HWND hwnd, LONG_PTR style, bool bSet) {
    LONG_PTR current = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, bSet ? current | style : current & ~style);
}

} // namespace

CBasePropertyPage::CBasePropertyPage(LPCWSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId)
    : CUnknown(pName, pUnk), m_DialogId(DialogId), m_TitleId(TitleId) {}

CBasePropertyPage::~CBasePropertyPage() {
    // A frame that lets the page go without Deactivate leaves the dialog
    // behind: its last messages must not reach a page that is gone.
    if (m_hwnd) {
        SetWindowLongPtrW(m_hwnd, DWLP_USER, 0);
        DestroyWindow(m_hwnd);
    }
}

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IPropertyPage)
        return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// IPropertyPage

STDMETHODIMP CBasePropertyPage::SetPageSite(LPPROPERTYPAGESITE pPageSite) {
    if (pPageSite) {
        if (m_pPageSite)
            return E_UNEXPECTED;
        m_pPageSite = ComPtr<IPropertyPageSite>(pPageSite);
        return S_OK;
    }
    if (!m_pPageSite)
        return E_UNEXPECTED;
    m_pPageSite.Reset();
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Activate(HWND hWndParent, LPCRECT pRect, BOOL /*bModal*/) {
    if (!pRect)
        return E_POINTER;
    if (m_hwnd)
        return E_UNEXPECTED;
    HWND hwnd = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_DialogId), hWndParent, DialogProc,
                                   reinterpret_cast<LPARAM>(this));
    if (!hwnd)
        return LastErrorResult();
    m_hwnd = hwnd;
    // Lets the frame's dialog manager take the Tab key into the page's controls.
    SetExtendedStyle(m_hwnd, WS_EX_CONTROLPARENT, true);
    HRESULT hr = Move(pRect);
    if (SUCCEEDED(hr))
        hr = OnActivate();
    if (FAILED(hr))
        DestroyDialog();
    return hr;
}

STDMETHODIMP CBasePropertyPage::Deactivate() {
    if (!m_hwnd)
        return E_UNEXPECTED;
    HRESULT hr = OnDeactivate();
    DestroyDialog();
    return hr;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(LPPROPPAGEINFO pPageInfo) {
    if (!pPageInfo)
        return E_POINTER;
    SIZE size;
    HRESULT hr = GetDialogSize(&size);
    LPOLESTR pTitle = nullptr;
    if (SUCCEEDED(hr))
        hr = CopyTitle(&pTitle);
    if (FAILED(hr))
        return hr;
    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = pTitle;
    pPageInfo->size = size;
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::SetObjects(ULONG cObjects, LPUNKNOWN* ppUnk) {
    if (cObjects == 1) {
        if (!ppUnk || !ppUnk[0])
            return E_POINTER;
        // A new object without the frame taking the old one away first: the
        // old one must still be let go.
        if (m_bObjectSet)
            OnDisconnect();
        HRESULT hr = OnConnect(ppUnk[0]);
        m_bObjectSet = SUCCEEDED(hr);
        return hr;
    }
    if (cObjects == 0) {
        m_bObjectSet = false;
        return OnDisconnect();
    }
    // The page edits one object.
    return E_UNEXPECTED;
}

STDMETHODIMP CBasePropertyPage::Show(UINT nCmdShow) {
    if (!m_hwnd)
        return E_UNEXPECTED;
    if (nCmdShow != SW_SHOW && nCmdShow != SW_SHOWNORMAL && nCmdShow != SW_HIDE)
        return E_INVALIDARG;
    ShowWindow(m_hwnd, int(nCmdShow));
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT pRect) {
    if (!pRect)
        return E_POINTER;
    if (!m_hwnd)
        return E_UNEXPECTED;
    if (!MoveWindow(m_hwnd, pRect->left, pRect->top, pRect->right - pRect->left,
                    pRect->bottom - pRect->top, TRUE))
        return LastErrorResult();
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::IsPageDirty() {
    return m_bDirty ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePropertyPage::Apply() {
    // Changes go to the object: without one there is nowhere to apply them.
    if (!m_bObjectSet)
        return E_UNEXPECTED;
    if (!m_bDirty)
        return S_OK;
    HRESULT hr = OnApplyChanges();
    if (SUCCEEDED(hr))
        m_bDirty = FALSE;
    return hr;
}

STDMETHODIMP CBasePropertyPage::Help(LPCOLESTR /*pszHelpDir*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CBasePropertyPage::TranslateAccelerator(LPMSG /*pMsg*/) {
    return E_NOTIMPL;
}

HRESULT CBasePropertyPage::OnConnect(IUnknown* /*pUnknown*/) {
    return S_OK;
}

HRESULT CBasePropertyPage::OnDisconnect() {
    return S_OK;
}

HRESULT CBasePropertyPage::OnActivate() {
    return S_OK;
}

HRESULT CBasePropertyPage::OnDeactivate() {
    return S_OK;
}

HRESULT CBasePropertyPage::OnApplyChanges() {
    return S_OK;
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND /*hwnd*/, UINT /*uMsg*/, WPARAM /*wParam*/,
                                            LPARAM /*lParam*/) {
    // Not handled: the dialog manager's default behaviour applies.
    return FALSE;
}

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_INITDIALOG) {
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        reinterpret_cast<CBasePropertyPage*>(lParam)->m_hwnd = hwnd;
    }
    // Null for the few messages (WM_SETFONT) that come before WM_INITDIALOG.
    auto* pPage = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!pPage)
        return FALSE;
    INT_PTR result = pPage->OnReceiveMessage(hwnd, uMsg, wParam, lParam);
    if (uMsg == WM_NCDESTROY) {
        // The frame may destroy its window, and the dialog with it, before
        // Deactivate: the page must not keep the stale handle.
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        pPage->m_hwnd = nullptr;
    }
    return result;
}

HRESULT CBasePropertyPage::GetDialogSize(SIZE* pSize) const {
    // The size in pixels depends on the dialog's font: the template is
    // created unseen, measured and destroyed again.
    HWND hwnd = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_DialogId), GetDesktopWindow(),
                                   MeasuringDialogProc, 0);
    if (!hwnd)
        return LastErrorResult();
    RECT rect;
    BOOL bMeasured = GetWindowRect(hwnd, &rect);
    HRESULT hr = bMeasured ? S_OK : LastErrorResult();
    DestroyWindow(hwnd);
    if (FAILED(hr))
        return hr;
    pSize->cx = rect.right - rect.left;
    pSize->cy = rect.bottom - rect.top;
    return S_OK;
}

HRESULT CBasePropertyPage::CopyTitle(LPOLESTR* ppTitle) const {
    // Without a buffer LoadStringW points at the resource text itself, which
    // has no terminator. A missing string gives an empty title.
    const WCHAR* pText = nullptr;
    int length = LoadStringW(g_hInst, UINT(m_TitleId), reinterpret_cast<LPWSTR>(&pText), 0);
    if (length < 0 || !pText)
        length = 0;
    auto* pTitle = static_cast<LPOLESTR>(CoTaskMemAlloc((size_t(length) + 1) * sizeof(WCHAR)));
    if (!pTitle)
        return E_OUTOFMEMORY;
    if (length > 0)
        std::wmemcpy(pTitle, pText, size_t(length));
    pTitle[length] = L'\0';
    *ppTitle = pTitle;
    return S_OK;
}

void CBasePropertyPage::DestroyDialog() {
    // Off again first, so that the frame's dialog manager no longer walks into
    // the page while it goes.
    SetExtendedStyle(m_hwnd, WS_EX_CONTROLPARENT, false);
    DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
}
