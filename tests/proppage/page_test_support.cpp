#include "tests/proppage/page_test_support.h"

#include <gtest/gtest.h>

#include "tests/support/shipped_module.h"
#include "tests/support/com_checks.h"

namespace page_testing {

STDMETHODIMP CRecordingPageSite::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
        *ppv = static_cast<IPropertyPageSite*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CRecordingPageSite::OnStatusChange(DWORD dwFlags) {
    if (dwFlags & PROPPAGESTATUS_DIRTY)
        ++m_cDirtyReports;
    return S_OK;
}

STDMETHODIMP CRecordingPageSite::GetLocaleID(LCID* pLocaleID) {
    *pLocaleID = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);
    return S_OK;
}

STDMETHODIMP CRecordingPageSite::GetPageContainer(IUnknown** ppUnk) {
    *ppUnk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CFakeNetSource::QueryInterface(REFIID riid, void** ppv) {
    *ppv = nullptr;
    const bool bFileSource = m_has != Has::StatusOnly;
    const bool bStatus = m_has != Has::FileSourceOnly;
    // Either base could supply IUnknown, so one is picked by m_has; as that is const, an object
    // gives the same IUnknown pointer each time, as COM identity requires.
    if (riid == IID_IUnknown)
        *ppv = bFileSource ? static_cast<IUnknown*>(static_cast<IFileSourceFilter*>(this))
                           : static_cast<IUnknown*>(static_cast<INetSourceStatus*>(this));
    else if (riid == IID_IFileSourceFilter && bFileSource)
        *ppv = static_cast<IFileSourceFilter*>(this);
    else if (riid == IID_INetSourceStatus && bStatus)
        *ppv = static_cast<INetSourceStatus*>(this);
    if (!*ppv)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP CFakeNetSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
    EXPECT_EQ(nullptr, pmt);
    // A null name is recorded as a marker, since building a wstring from null is undefined.
    m_loads.emplace_back(pszFileName ? pszFileName : L"<null>");
    return S_OK;
}

STDMETHODIMP CFakeStatisticsSource::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_INetSourceStatistics) {
        *ppv = static_cast<INetSourceStatistics*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CFakeStatisticsSource::GetStatistics(NetSourceStatistics* pStatistics) {
    // Counted before the failure check, so a refused read counts too.
    ++m_cReads;
    if (FAILED(m_hrFailure))
        return m_hrFailure;
    *pStatistics = m_statistics;
    return S_OK;
}

// Created without WS_VISIBLE: a page that is only activated is not on screen yet.
CPageHost::CPageHost()
    : m_hwnd(CreateWindowExW(0, L"STATIC", L"Frame", WS_OVERLAPPEDWINDOW, 0, 0, 500, 300, nullptr,
                             nullptr, nullptr, nullptr)) {}

CPageHost::~CPageHost() {
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

HRESULT CPageHost::Activate(IPropertyPage* pPage) {
    const RECT rect = {10, 10, 410, 210};
    return pPage->Activate(m_hwnd, &rect, TRUE);
}

CPageUnderTest::CPageUnderTest(REFCLSID clsid, IUnknown* pObject, HRESULT hrConnect) {
    ComPtr<IClassFactory> factory;
    EXPECT_HR(S_OK, ShippedModule().GetClassObject(clsid, IID_IClassFactory, factory.OutVoid()));
    // ASSERT macros cannot be used in a constructor. Returning early leaves m_page null, which
    // Activate() reports as false.
    if (!factory)
        return;
    EXPECT_HR(S_OK, factory->CreateInstance(nullptr, IID_IPropertyPage, m_page.OutVoid()));
    if (!m_page)
        return;
    EXPECT_HR(S_OK, m_page->SetPageSite(&m_site));
    IUnknown* objects[] = {pObject};
    EXPECT_HR(hrConnect, m_page->SetObjects(1, objects));
}

bool CPageUnderTest::ActivateAndShow() {
    if (!Activate())
        return false;
    // A child window is visible only if its parent is, so the host is shown as well as the page.
    ShowWindow(m_host.Window(), SW_SHOW);
    return m_page->Show(SW_SHOW) == S_OK;
}

HWND CPageHost::Dialog() const {
    return GetWindow(m_hwnd, GW_CHILD);
}

void CPageHost::Type(const std::string& text) const {
    // An edit control's text limit applies to typed input, not to text set this way, so 300 bytes
    // arrive whole.
    SetWindowTextA(Edit(), text.c_str());
}

void CPageHost::ClickSave() const {
    SendMessageW(Save(), BM_CLICK, 0, 0);
}

void CPageHost::SendSaveCommand() const {
    SendMessageW(Dialog(), WM_COMMAND, MAKEWPARAM(kSaveButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Save()));
}

std::string CPageHost::Text() const {
    // Longer text is cut to 1023 bytes and a terminator.
    char text[1024] = "";
    GetWindowTextA(Edit(), text, sizeof text);
    return text;
}

std::string ControlText(HWND hwndDialog, int id) {
    char text[1024] = "";
    GetDlgItemTextA(hwndDialog, id, text, sizeof text);
    return text;
}

void PumpMessagesFor(DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Unsigned subtraction survives the tick count's wrap: from 0xFFFFFF00 to 0x100 is 0x200,
        // 512 ms.
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            return;
        // Sleeps until a message arrives or the time left runs out; the check above keeps ms -
        // elapsed from going below zero.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
    }
}

bool ControlsEnabled(const CPageHost& host) {
    const bool bEdit = IsWindowEnabled(host.Edit()) != FALSE;
    const bool bSave = IsWindowEnabled(host.Save()) != FALSE;
    // Does not stop the test: the edit box's state is still returned.
    EXPECT_EQ(bEdit, bSave) << "the edit box and the button disagree";
    return bEdit;
}

} // namespace page_testing
