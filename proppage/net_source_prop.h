#pragma once

// The filter's address page: an edit box for the server address under a
// label with an example, and a "Save" button that hands it to the filter's
// Load. Both controls are usable only while the filter says it is not busy.
// A Load that fails says why under the box, in the user's language; the box
// keeps the text, to be mended.

#include <windows.h>
#include <strmif.h>

#include "filter/net_source_ids.h"
#include "framework/property_page.h"
#include "framework/com_ptr.h"

class CNetSourceProp : public CBasePropertyPage {
  public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    // CBasePropertyPage
    HRESULT OnConnect(IUnknown* pUnknown) override; // takes the filter's two interfaces
    HRESULT OnDisconnect() override;                // lets them go
    HRESULT OnActivate() override;                  // enables the controls unless busy
    HRESULT OnApplyChanges() override;              // saves unless busy
    // Every message of the dialog: finds the controls, saves on "Save", marks
    // the page dirty on every command.
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

  private:
    explicit CNetSourceProp(LPUNKNOWN pUnk);

    bool MayChangeAddress() const;
    void SaveAddress();
    void ShowLoadResult(HRESULT hr);
    void MarkDirty();

    ComPtr<INetSourceStatus> m_pStatus;
    ComPtr<IFileSourceFilter> m_pFileSource;
    HWND m_hwndEdit = nullptr;
    HWND m_hwndSave = nullptr;
    HWND m_hwndResult = nullptr;
};
