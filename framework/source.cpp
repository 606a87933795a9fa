/*
 * Keeps the filter's pins in a heap array that is replaced by a longer one for each added pin and
 * closed up in place when one leaves. Lookups and changes take the state lock, and both kinds of
 * change raise the pin version.
 */
#include "framework/source.h"

#include <new>

#include "framework/source_stream.h"

CSource::CSource(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_cStateLock, clsid) {}

CSource::CSource(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT*)
    : CBaseFilter(pName, pUnk, &m_cStateLock, clsid) {}

CSource::~CSource() {
    // Must run while the array and the lock still exist, since each dying pin calls back into
    // RemovePin.
    DeletePins();
    delete[] m_paStreams;
}

void CSource::DeletePins() {
    // Each pin's destructor takes itself out of the array.
    while (m_iPins > 0)
        delete m_paStreams[m_iPins - 1];
}

int CSource::GetPinCount() {
    CAutoLock lock(&m_cStateLock);
    return m_iPins;
}

CBasePin* CSource::GetPin(int n) {
    CAutoLock lock(&m_cStateLock);
    if (n < 0 || n >= m_iPins)
        return nullptr;
    return m_paStreams[n];
}

HRESULT CSource::AddPin(CSourceStream* pStream) {
    CAutoLock lock(&m_cStateLock);
    // The old array stays in use until the copy is complete, so a failed allocation changes
    // nothing.
    auto** streams = new (std::nothrow) CSourceStream*[m_iPins + 1];
    if (!streams)
        return E_OUTOFMEMORY;
    for (int i = 0; i < m_iPins; ++i)
        streams[i] = m_paStreams[i];
    streams[m_iPins] = pStream;
    delete[] m_paStreams;
    m_paStreams = streams;
    ++m_iPins;
    IncrementPinVersion();
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pStream) {
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i) {
        if (m_paStreams[i] != pStream)
            continue;
        // Keeps the order of the rest: removing index 1 of 4 moves pins 2 and 3 to 1 and 2.
        for (int j = i + 1; j < m_iPins; ++j)
            m_paStreams[j - 1] = m_paStreams[j];
        --m_iPins;
        IncrementPinVersion();
        return S_OK;
    }
    return S_FALSE;
}

int CSource::FindPinNumber(IPin* pPin) {
    CAutoLock lock(&m_cStateLock);
    // Compares as IPin, because that base may lie at another address than the pin object.
    for (int i = 0; i < m_iPins; ++i)
        if (static_cast<IPin*>(m_paStreams[i]) == pPin)
            return i;
    return -1;
}

bool CSource::KeepPin(CSourceStream* pStream) {
    if (!pStream)
        return false;
    if (FindPinNumber(pStream) >= 0)
        return true;
    delete pStream;
    return false;
}
