/*
 * Registers a DirectShow filter from its setup data, or removes it. RegisterFilterWithMapper
 * drives it: Create gets one of two COM interfaces, and the registering and unregistering methods
 * then branch on whether m_pMapper2 is set. They use the chosen pointer without a further check,
 * so Create must have succeeded first.
 */
#include "framework/filter_mapper.h"

#include <uuids.h>

#include "framework/com_apartment.h"

namespace {

// Setup data may leave a GUID pointer null, but the older mapper takes GUIDs by reference.
const GUID& GuidOrNull(const GUID* pGuid) {
    return pGuid ? *pGuid : GUID_NULL;
}

} // namespace

HRESULT CFilterMapper::Create() {
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, m_pMapper2.OutVoid());
    if (SUCCEEDED(hr))
        return hr;
    return CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                            m_pMapper.OutVoid());
}

HRESULT CFilterMapper::Register(const AMOVIESETUP_FILTER& filter) {
    // The old entry goes first, so pins it had and the new data lacks do not linger. Registration
    // goes on whatever this returns.
    Unregister(*filter.clsID);
    return IgnoreNotFound(m_pMapper2 ? RegisterWithMapper2(filter) : RegisterWithMapper(filter));
}

HRESULT CFilterMapper::Unregister(REFCLSID clsid) {
    HRESULT hr = m_pMapper2
                     ? m_pMapper2->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, clsid)
                     : m_pMapper->UnregisterFilter(clsid);
    return IgnoreNotFound(hr);
}

HRESULT CFilterMapper::RegisterWithMapper2(const AMOVIESETUP_FILTER& filter) {
    REGFILTER2 info = {};
    // Version 1 says that the union holds cPins and rgPins, the layout of AMOVIESETUP_PIN.
    info.dwVersion = 1;
    info.dwMerit = filter.dwMerit;
    info.cPins = filter.nPins;
    info.rgPins = filter.lpPin;
    return m_pMapper2->RegisterFilter(*filter.clsID, filter.strName, nullptr,
                                      &CLSID_LegacyAmFilterCategory, nullptr, &info);
}

// The older mapper takes the filter, each pin and each pin type one by one.
HRESULT CFilterMapper::RegisterWithMapper(const AMOVIESETUP_FILTER& filter) {
    const CLSID& clsid = *filter.clsID;
    HRESULT hr = m_pMapper->RegisterFilter(clsid, filter.strName, filter.dwMerit);
    // The first failure ends both loops and is returned; what was registered before it is not
    // rolled back here.
    for (UINT i = 0; SUCCEEDED(hr) && i < filter.nPins; ++i) {
        const AMOVIESETUP_PIN& pin = filter.lpPin[i];
        hr = m_pMapper->RegisterPin(clsid, pin.strName, pin.bRendered, pin.bOutput, pin.bZero,
                                    pin.bMany, GuidOrNull(pin.clsConnectsToFilter),
                                    pin.strConnectsToPin);
        for (UINT j = 0; SUCCEEDED(hr) && j < pin.nMediaTypes; ++j) {
            const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[j];
            hr = m_pMapper->RegisterPinType(clsid, pin.strName, GuidOrNull(type.clsMajorType),
                                            GuidOrNull(type.clsMinorType));
        }
    }
    return hr;
}

HRESULT RegisterFilterWithMapper(const AMOVIESETUP_FILTER& filter, BOOL bRegister) {
    // Declared before the mapper and so destroyed after it: the mapper's interface pointers are
    // released while COM is still up.
    CComApartment com;
    CFilterMapper mapper;
    HRESULT hr = mapper.Create();
    if (FAILED(hr))
        return hr;
    return bRegister ? mapper.Register(filter) : mapper.Unregister(*filter.clsID);
}
