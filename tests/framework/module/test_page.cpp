/*
 * Implements the page that the property page tests drive. The base class calls the On... methods,
 * which count each call before they decide its answer, so refused calls are counted as well;
 * GetCalls hands the totals to the tests. One reference to the connected object is held from
 * OnConnect until OnDisconnect or destruction.
 */
#include "tests/framework/module/test_page.h"

#include <new>

#include "tests/framework/module/test_page_resources.h"

CUnknown* WINAPI CTestPage::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* pPage = new (std::nothrow) CTestPage(pUnk);
    if (!pPage)
        *phr = E_OUTOFMEMORY;
    return pPage;
}

CTestPage::CTestPage(LPUNKNOWN pUnk)
    : CBasePropertyPage(L"Test page", pUnk, IDD_TEST_PAGE, IDS_TEST_PAGE_TITLE) {
    // Starts as TRUE because OnActivate only ever clears it: one bad activation stays recorded.
    m_calls.bDialogReadyAtActivate = TRUE;
}

CTestPage::~CTestPage() {
    // Covers a page released while still connected.
    if (m_pObject)
        m_pObject->Release();
}

STDMETHODIMP CTestPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_ITestPageProbe)
        return GetInterface(static_cast<ITestPageProbe*>(this), ppv);
    return CBasePropertyPage::NonDelegatingQueryInterface(riid, ppv);
}

// ITestPageProbe

STDMETHODIMP CTestPage::GetCalls(TestPageCalls* pCalls) {
    if (!pCalls)
        return E_POINTER;
    *pCalls = m_calls;
    return S_OK;
}

STDMETHODIMP CTestPage::SetApplyResult(HRESULT hrApply) {
    m_hrApply = hrApply;
    return S_OK;
}

// CBasePropertyPage

HRESULT CTestPage::OnConnect(IUnknown* pUnknown) {
    ++m_calls.lConnect;
    if (m_pObject)
        return E_UNEXPECTED;
    m_pObject = pUnknown;
    m_pObject->AddRef();
    return S_OK;
}

HRESULT CTestPage::OnDisconnect() {
    ++m_calls.lDisconnect;
    if (!m_pObject)
        return E_UNEXPECTED;
    m_pObject->Release();
    m_pObject = nullptr;
    return S_OK;
}

HRESULT CTestPage::OnActivate() {
    // lActivate is raised only afterwards, so a ready dialog has had one WM_INITDIALOG more than
    // the activations counted: at the second activation, 2 == 1 + 1.
    bool bReady = m_hwnd && m_calls.lInitDialog == m_calls.lActivate + 1 &&
                  GetDlgItem(m_hwnd, IDC_TEST_EDIT) && GetDlgItem(m_hwnd, IDC_TEST_BUTTON);
    if (!bReady)
        m_calls.bDialogReadyAtActivate = FALSE;
    ++m_calls.lActivate;
    return S_OK;
}

HRESULT CTestPage::OnDeactivate() {
    ++m_calls.lDeactivate;
    return S_OK;
}

HRESULT CTestPage::OnApplyChanges() {
    ++m_calls.lApplyChanges;
    return m_hrApply;
}

INT_PTR CTestPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_INITDIALOG)
        ++m_calls.lInitDialog;
    else if (uMsg == WM_COMMAND)
        MarkDirty();
    return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

void CTestPage::MarkDirty() {
    // Set before the site is told, so a site that asks IsPageDirty from within OnStatusChange sees
    // the new state.
    m_bDirty = TRUE;
    if (m_pPageSite)
        m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}
