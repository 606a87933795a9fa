#pragma once

// The test page's private interface, through which its tests see which of the
// page base's operations reached the page, and set what applying returns.

#include <windows.h>
#include <unknwn.h>

struct TestPageCalls {
    LONG lConnect;
    LONG lDisconnect;
    LONG lInitDialog;
    LONG lActivate;
    LONG lDeactivate;
    LONG lApplyChanges;
    // At each OnActivate so far: the dialog had had its WM_INITDIALOG and held
    // both controls.
    BOOL bDialogReadyAtActivate;
};

// {0E157AB6-ABBD-4324-9EC4-3826E4C9238C}
inline constexpr GUID IID_ITestPageProbe = {
    0x0e157ab6, 0xabbd, 0x4324, {0x9e, 0xc4, 0x38, 0x26, 0xe4, 0xc9, 0x23, 0x8c}};

struct ITestPageProbe : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCalls(TestPageCalls* pCalls) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetApplyResult(HRESULT hrApply) = 0;
};
