#include "tools/recorder/stream_tally.h"

#include "tools/recorder/crc32.h"

STDMETHODIMP CStreamTally::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CStreamTally::SampleCB(double, IMediaSample* pSample) {
    if (!pSample)
        return S_OK;
    // Called by the grabber's streaming thread: nothing may escape.
    try {
        Take(pSample);
    } catch (...) {
    }
    return S_OK;
}

void CStreamTally::Take(IMediaSample* pSample) {
    SampleRecord record{};
    record.stream = m_stream == CAviWriter::kVideo ? "video" : "audio";
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT timeResult = pSample->GetTime(&start, &stop);
    record.hasStart = SUCCEEDED(timeResult);
    record.hasStop = timeResult == S_OK;
    record.start = start;
    record.stop = stop;
    record.sync = pSample->IsSyncPoint() == S_OK;

    // The length the sample claims, but never past its buffer.
    BYTE* pData = nullptr;
    long length = pSample->GetActualDataLength();
    if (FAILED(pSample->GetPointer(&pData)) || !pData || length < 0)
        length = 0;
    const long capacity = pSample->GetSize();
    if (length > capacity)
        length = capacity > 0 ? capacity : 0;
    record.size = length;
    record.crc32 = Crc32(pData, std::size_t(length));

    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_counts.frames;
        m_counts.bytes += std::uint64_t(length);
        if (record.hasStart) {
            if (!m_counts.hasStart)
                m_counts.firstStart = start;
            m_counts.hasStart = true;
            m_counts.lastStart = start;
        }
    }
    if (m_log.IsOpen())
        m_log.Write(record);
    m_avi.Write(m_stream, pData, length);
}

StreamCounts CStreamTally::Counts() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_counts;
}
