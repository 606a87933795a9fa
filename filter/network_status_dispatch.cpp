#include "filter/network_status_dispatch.h"

#include <oleauto.h>

namespace network_status_dispatch {
namespace {

using LongGetter = HRESULT (STDMETHODCALLTYPE IAMNetworkStatus::*)(LONG*);
using BoolGetter = HRESULT (STDMETHODCALLTYPE IAMNetworkStatus::*)(VARIANT_BOOL*);

struct Property {
    const wchar_t* name;
    DISPID id;
    LongGetter getLong; // one of the two
    BoolGetter getBool;
};

const Property kProperties[] = {
    {L"ReceivedPackets", 1, &IAMNetworkStatus::get_ReceivedPackets, nullptr},
    {L"RecoveredPackets", 2, &IAMNetworkStatus::get_RecoveredPackets, nullptr},
    {L"LostPackets", 3, &IAMNetworkStatus::get_LostPackets, nullptr},
    {L"ReceptionQuality", 4, &IAMNetworkStatus::get_ReceptionQuality, nullptr},
    {L"BufferingCount", 5, &IAMNetworkStatus::get_BufferingCount, nullptr},
    {L"IsBroadcast", 6, nullptr, &IAMNetworkStatus::get_IsBroadcast},
    {L"BufferingProgress", 7, &IAMNetworkStatus::get_BufferingProgress, nullptr},
};

const Property* ByName(LPCOLESTR name) {
    for (const Property& property : kProperties)
        if (name && lstrcmpiW(name, property.name) == 0)
            return &property;
    return nullptr;
}

const Property* ById(DISPID id) {
    for (const Property& property : kProperties)
        if (property.id == id)
            return &property;
    return nullptr;
}

} // namespace

HRESULT IdsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, DISPID* rgDispId) {
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (cNames == 0)
        return S_OK;
    if (!rgszNames || !rgDispId)
        return E_POINTER;
    const Property* pProperty = ByName(rgszNames[0]);
    rgDispId[0] = pProperty ? pProperty->id : DISPID_UNKNOWN;
    // Names after the first are the member's parameters: a property has none.
    for (UINT i = 1; i < cNames; ++i)
        rgDispId[i] = DISPID_UNKNOWN;
    return pProperty && cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT Invoke(IAMNetworkStatus* pStatus, DISPID dispId, REFIID riid, WORD wFlags,
               const DISPPARAMS* pParams, VARIANT* pResult) {
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    const Property* pProperty = ById(dispId);
    // Read-only: a put finds no such member.
    if (!pProperty || (wFlags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) == 0)
        return DISP_E_MEMBERNOTFOUND;
    if (pParams && (pParams->cArgs != 0 || pParams->cNamedArgs != 0))
        return DISP_E_BADPARAMCOUNT;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr;
    if (pProperty->getLong) {
        value.vt = VT_I4;
        hr = (pStatus->*pProperty->getLong)(&value.lVal);
    } else {
        value.vt = VT_BOOL;
        hr = (pStatus->*pProperty->getBool)(&value.boolVal);
    }
    if (SUCCEEDED(hr) && pResult)
        *pResult = value; // a number or a boolean: nothing to free
    return hr;
}

} // namespace network_status_dispatch
