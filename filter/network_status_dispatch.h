#pragma once

// IDispatch for IAMNetworkStatus without a type library: its seven read-only
// properties by name, with DISPIDs 1 to 7 in the interface's order
// (ReceivedPackets, RecoveredPackets, LostPackets, ReceptionQuality,
// BufferingCount, IsBroadcast, BufferingProgress), read through the
// interface itself. Scripts and late-bound callers get them this way;
// there is no type information to hand out.

#include <windows.h>
#include <qnetwork.h>

namespace network_status_dispatch {

HRESULT IdsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, DISPID* rgDispId);

// A property get (DISPATCH_PROPERTYGET, or DISPATCH_METHOD as some callers
// ask for one) without arguments.
HRESULT Invoke(IAMNetworkStatus* pStatus, DISPID dispId, REFIID riid, WORD wFlags,
               const DISPPARAMS* pParams, VARIANT* pResult);

} // namespace network_status_dispatch
