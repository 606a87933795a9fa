#pragma once

// A property page that exists to prove the page base: it counts the calls
// that reach it (ITestPageProbe), holds the object it is connected to, and
// marks itself dirty on every WM_COMMAND of its dialog, as a real page does.

#include "framework/property_page.h"
#include "tests/framework/module/test_page_probe.h"

class CTestPage : public CBasePropertyPage, public ITestPageProbe {
  public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CTestPage() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // ITestPageProbe
    // The calls counted so far.
    STDMETHODIMP GetCalls(TestPageCalls* pCalls) override;
    // What OnApplyChanges returns from now on.
    STDMETHODIMP SetApplyResult(HRESULT hrApply) override;

    // CBasePropertyPage
    HRESULT OnConnect(IUnknown* pUnknown) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

  private:
    explicit CTestPage(LPUNKNOWN pUnk);
    void MarkDirty();

    TestPageCalls m_calls = {};
    HRESULT m_hrApply = S_OK;
    IUnknown* m_pObject = nullptr;
};
