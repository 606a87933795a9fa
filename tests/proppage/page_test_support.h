#pragma once

// What the page tests share: the frame's side of a page (a recording page
// site and a window to activate the page in), stand-ins for the filter whose
// every Load and every read of its statistics can be seen, and the pages'
// controls as a user reaches them.

#include <windows.h>
#include <ocidl.h>
#include <strmif.h>

#include <string>
#include <vector>

#include "filter/net_source_ids.h"
#include "framework/com_ptr.h"

namespace page_testing {

constexpr int kAddressEdit = 1000;
constexpr int kSaveButton = 1001;
constexpr int kAddressLabel = 1002;
constexpr int kLoadResult = 1003;

// The frame's page site. Lives on the test's stack; counts how often the page
// reported itself dirty.
class CRecordingPageSite : public IPropertyPageSite {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--m_cRef); }

    STDMETHODIMP OnStatusChange(DWORD dwFlags) override;
    STDMETHODIMP GetLocaleID(LCID* pLocaleID) override;
    STDMETHODIMP GetPageContainer(IUnknown** ppUnk) override;
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

    int DirtyReports() const { return m_cDirtyReports; }
    LONG References() const { return m_cRef; }

  private:
    LONG m_cRef = 1;
    int m_cDirtyReports = 0;
};

// Stands in for the filter: records every Load and answers IsBusy as told.
// Lives on the test's stack.
class CFakeNetSource : public IFileSourceFilter, public INetSourceStatus {
  public:
    enum class Has { Both, FileSourceOnly, StatusOnly };
    explicit CFakeNetSource(Has has = Has::Both) : m_has(has) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--m_cRef); }

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

    // INetSourceStatus
    BOOL STDMETHODCALLTYPE IsBusy() override { return m_bBusy ? TRUE : FALSE; }

    void SetBusy(bool bBusy) { m_bBusy = bBusy; }
    const std::vector<std::wstring>& Loads() const { return m_loads; }
    LONG References() const { return m_cRef; }

  private:
    const Has m_has;
    LONG m_cRef = 1;
    bool m_bBusy = false;
    std::vector<std::wstring> m_loads;
};

// Stands in for the filter as the status page sees it: answers
// GetStatistics with what the test set and counts the calls. Lives on the
// test's stack.
class CFakeStatisticsSource : public INetSourceStatistics {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--m_cRef); }

    // INetSourceStatistics
    STDMETHODIMP GetStatistics(NetSourceStatistics* pStatistics) override;

    void Set(const NetSourceStatistics& statistics) { m_statistics = statistics; }
    // GetStatistics fails with hr from now on (S_OK answers again).
    void FailWith(HRESULT hr) { m_hrFailure = hr; }
    int Reads() const { return m_cReads; }
    LONG References() const { return m_cRef; }

  private:
    LONG m_cRef = 1;
    int m_cReads = 0;
    HRESULT m_hrFailure = S_OK;
    NetSourceStatistics m_statistics = {};
};

// A top-level window that the page's dialog is activated in, destroyed with
// this object.
class CPageHost {
  public:
    CPageHost();
    ~CPageHost();
    CPageHost(const CPageHost&) = delete;
    CPageHost& operator=(const CPageHost&) = delete;

    HRESULT Activate(IPropertyPage* pPage);
    HWND Window() const { return m_hwnd; }
    // The page's dialog, the host's one child, and its controls.
    HWND Dialog() const;
    HWND Edit() const { return GetDlgItem(Dialog(), kAddressEdit); }
    HWND Save() const { return GetDlgItem(Dialog(), kSaveButton); }

    // What a user does: types (the box sends EN_CHANGE), clicks "Save".
    void Type(const std::string& text) const;
    void ClickSave() const;
    // What the button sends when clicked, also while it is disabled.
    void SendSaveCommand() const;
    std::string Text() const;

  private:
    HWND m_hwnd = nullptr;
};

// A page from the shipped module's class factory, given its site and
// connected to one object; released before the site and the host window go.
class CPageUnderTest {
  public:
    CPageUnderTest(REFCLSID clsid, IUnknown* pObject, HRESULT hrConnect);
    CPageUnderTest(const CPageUnderTest&) = delete;
    CPageUnderTest& operator=(const CPageUnderTest&) = delete;

    IPropertyPage* operator->() const { return m_page.Get(); }
    bool Activate() { return m_page && m_host.Activate(m_page.Get()) == S_OK; }
    // Activated and on screen, as a frame shows its current page.
    bool ActivateAndShow();
    const CPageHost& Host() const { return m_host; }
    const CRecordingPageSite& Site() const { return m_site; }

  private:
    CRecordingPageSite m_site;
    CPageHost m_host;
    ComPtr<IPropertyPage> m_page;
};

// The text of a dialog's control.
std::string ControlText(HWND hwndDialog, int id);

// Handles this thread's messages, timers included, for about ms.
void PumpMessagesFor(DWORD ms);

// Whether both controls are enabled (true), both disabled (false); a mixed
// state fails the test.
bool ControlsEnabled(const CPageHost& host);

} // namespace page_testing
