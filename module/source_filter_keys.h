#pragma once

// The platform's "Source Filter" convention: the extension ".lux5" and the
// protocol "lux5" name the network source as the filter that opens them.

#include <windows.h>

// The filter's CLSID in the standard text form: 38 characters and the zero.
struct CFilterClsidText {
    char text[39] = "";
    CFilterClsidText();
};

// Writes "Source Filter" under Media Type\Extensions\.lux5 and under lux5.
// Failures are not reported: the class registration decides the result.
void WriteSourceFilterKeys(const CFilterClsidText& clsid);

// Removes Media Type\Extensions\.lux5 with everything beneath it.
void RemoveExtensionKey();

// Removes the protocol's "Source Filter" value while it still names this
// filter, and the key once nothing else is left in it.
void RemoveProtocolEntry(const CFilterClsidText& clsid);
