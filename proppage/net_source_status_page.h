#pragma once

// The filter's status page: what the receiver is doing and what it counted,
// read from the filter's statistics about twice a second while the page is
// on screen. It only reads: nothing on it changes the filter.

#include <windows.h>

#include "filter/net_source_ids.h"
#include "framework/property_page.h"
#include "framework/com_ptr.h"

class CNetSourceStatusPage : public CBasePropertyPage {
  public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    // How often the values are read while the page is shown.
    static constexpr UINT kRefreshMs = 500;

    // CBasePropertyPage
    HRESULT OnConnect(IUnknown* pUnknown) override; // takes the filter's statistics
    HRESULT OnDisconnect() override;                // lets them go
    HRESULT OnActivate() override;                  // fills in the values at once
    // Every message of the dialog: the refresh starts when the dialog is
    // shown and stops when it is hidden; each tick reads the values anew.
    // Its timer belongs to the dialog and goes with it at Deactivate.
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

  private:
    explicit CNetSourceStatusPage(LPUNKNOWN pUnk);

    void StartRefresh();
    void StopRefresh();
    void Refresh();

    ComPtr<INetSourceStatistics> m_pStatistics;
};
