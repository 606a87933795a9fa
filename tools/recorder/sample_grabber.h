#pragma once

// The platform's Sample Grabber and Null Renderer, which its headers do not
// name. A file that includes <initguid.h> first defines the identifiers.

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

// {C1F400A0-3F08-11D3-9F0B-006008039E37}
DEFINE_GUID(CLSID_SampleGrabberFilter, 0xc1f400a0, 0x3f08, 0x11d3, 0x9f, 0x0b, 0x00, 0x60, 0x08,
            0x03, 0x9e, 0x37);
// {C1F400A4-3F08-11D3-9F0B-006008039E37}
DEFINE_GUID(CLSID_NullRendererFilter, 0xc1f400a4, 0x3f08, 0x11d3, 0x9f, 0x0b, 0x00, 0x60, 0x08,
            0x03, 0x9e, 0x37);
// {6B652FFF-11FE-4FCE-92AD-0266B5D7C78F}
DEFINE_GUID(IID_SampleGrabber, 0x6b652fff, 0x11fe, 0x4fce, 0x92, 0xad, 0x02, 0x66, 0xb5, 0xd7, 0xc7,
            0x8f);
