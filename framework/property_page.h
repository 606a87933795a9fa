#pragma once

// The base of a property page: a dialog from the module's resources, shown in
// the host's property frame. A derived page overrides the On... operations
// and sets m_bDirty when the user changes something.

#include <windows.h>
#include <ocidl.h>

#include "framework/com_ptr.h"
#include "framework/unknown.h"

class CBasePropertyPage : public IPropertyPage, public CUnknown {
  public:
    // DialogId and TitleId name the dialog and string resources of the module
    // (g_hInst) that make up the page.
    CBasePropertyPage(LPCWSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId);
    ~CBasePropertyPage() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPropertyPage
    // Holds the frame's site (pPageSite) or, given null, lets it go.
    STDMETHODIMP SetPageSite(LPPROPERTYPAGESITE pPageSite) override;
    // Creates the dialog as a child of hWndParent and places it at pRect.
    STDMETHODIMP Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
    // Destroys the dialog.
    STDMETHODIMP Deactivate() override;
    // Title and size in pixels of the page; the title is task memory.
    STDMETHODIMP GetPageInfo(LPPROPPAGEINFO pPageInfo) override;
    // One object connects the page to it, none disconnects it.
    STDMETHODIMP SetObjects(ULONG cObjects, LPUNKNOWN* ppUnk) override;
    // Shows (SW_SHOW, SW_SHOWNORMAL) or hides (SW_HIDE) the dialog.
    STDMETHODIMP Show(UINT nCmdShow) override;
    // Places the dialog at pRect.
    STDMETHODIMP Move(LPCRECT pRect) override;
    // S_OK while there are changes to apply, else S_FALSE.
    STDMETHODIMP IsPageDirty() override;
    // Applies the changes, if there are any, through OnApplyChanges.
    STDMETHODIMP Apply() override;
    // No help: E_NOTIMPL.
    STDMETHODIMP Help(LPCOLESTR pszHelpDir) override;
    // No accelerators: E_NOTIMPL.
    STDMETHODIMP TranslateAccelerator(LPMSG pMsg) override;

    // The frame handed the page its object.
    virtual HRESULT OnConnect(IUnknown* pUnknown);
    // The frame took the object away.
    virtual HRESULT OnDisconnect();
    // The dialog exists and has had WM_INITDIALOG.
    virtual HRESULT OnActivate();
    // The dialog is about to be destroyed.
    virtual HRESULT OnDeactivate();
    // Apply while the page is dirty; success clears m_bDirty.
    virtual HRESULT OnApplyChanges();
    // Every message of the dialog; an override ends with the base's.
    virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  protected:
    BOOL m_bDirty = FALSE;
    ComPtr<IPropertyPageSite> m_pPageSite;
    // The dialog, while the page is active.
    HWND m_hwnd = nullptr;

  private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    HRESULT GetDialogSize(SIZE* pSize) const;
    HRESULT CopyTitle(LPOLESTR* ppTitle) const;
    void DestroyDialog();

    const int m_DialogId;
    const int m_TitleId;
    // Whether OnConnect succeeded for the object of the last SetObjects.
    bool m_bObjectSet = false;
};
