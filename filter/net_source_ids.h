#pragma once

// The module's class identifiers and its private interface.

#include <windows.h>
#include <initguid.h>

// {5E71C0D2-8A34-4F19-B6C2-27D9E04A1B83}
DEFINE_GUID(CLSID_NetSource, 0x5e71c0d2, 0x8a34, 0x4f19, 0xb6, 0xc2, 0x27, 0xd9, 0xe0, 0x4a, 0x1b,
            0x83);
// {A94F2E61-3C0B-47D5-9E18-6B2F70C4D935}
DEFINE_GUID(CLSID_NetSourceProp, 0xa94f2e61, 0x3c0b, 0x47d5, 0x9e, 0x18, 0x6b, 0x2f, 0x70, 0xc4,
            0xd9, 0x35);
// {72D8B4E9-05A6-4C3F-8B71-D2E96A0F4C57}
DEFINE_GUID(IID_INetSourceStatus, 0x72d8b4e9, 0x05a6, 0x4c3f, 0x8b, 0x71, 0xd2, 0xe9, 0x6a, 0x0f,
            0x4c, 0x57);

// Whether the filter is in use, so that its address may no longer change.
struct INetSourceStatus : public IUnknown {
    virtual BOOL STDMETHODCALLTYPE IsBusy() = 0;
};
