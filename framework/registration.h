#pragma once

// Setup data that describes a filter to the platform's filter mapper, and the
// registration of every class in the module's table (g_Templates): its COM
// class keys, and for a filter its entry with the mapper.

#include <windows.h>
#include <strmif.h>

// A pin's media type: major type and subtype.
using AMOVIESETUP_MEDIATYPE = REGPINTYPES;
// A pin: name, flags, what it connects to and its media types.
using AMOVIESETUP_PIN = REGFILTERPINS;

// A filter: its CLSID, name, merit and pins.
struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};

// TRUE: writes each class key ("CLSID\{...}" named after the template, with
// InprocServer32 = this module and ThreadingModel "Both"), then registers each
// filter with the mapper in place of any earlier registration; if any of it
// fails, removes the mapper entries and class keys again. FALSE: removes the
// mapper entries and then, only if that worked, the class keys.
HRESULT AMovieDllRegisterServer2(BOOL bRegister);

// Registers one filter with the mapper in place of any earlier registration,
// or (bRegister FALSE) removes its registration.
HRESULT RegisterFilterWithMapper(const AMOVIESETUP_FILTER& filter, BOOL bRegister);
