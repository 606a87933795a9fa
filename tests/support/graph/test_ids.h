#pragma once

// Identifiers of the test filter, the test property page and the test
// stream's media subtype, which exist only to prove the framework.

#include <windows.h>
#include <initguid.h>

// {8BB03EA2-8071-420B-96C5-35FF3C741FF8}
DEFINE_GUID(CLSID_TestSource, 0x8bb03ea2, 0x8071, 0x420b, 0x96, 0xc5, 0x35, 0xff, 0x3c, 0x74, 0x1f,
            0xf8);
// {71AA7D46-3AE0-4631-BEB2-BEB0FCE82ECA}
DEFINE_GUID(CLSID_TestPage, 0x71aa7d46, 0x3ae0, 0x4631, 0xbe, 0xb2, 0xbe, 0xb0, 0xfc, 0xe8, 0x2e,
            0xca);
// {50E7D116-375F-4EAC-BBF8-C4049D42FB9C}
DEFINE_GUID(MEDIASUBTYPE_TestStream, 0x50e7d116, 0x375f, 0x4eac, 0xbb, 0xf8, 0xc4, 0x04, 0x9d, 0x42,
            0xfb, 0x9c);
