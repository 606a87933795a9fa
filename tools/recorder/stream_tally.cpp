/*
 * Receives each sample of one stream from its Sample Grabber, measures and counts it, then passes
 * it to the frames log and the AVI writer. SampleCB runs on the streaming thread while the
 * recorder's loop reads Counts, so m_lock guards the counts and the origin. It is not held during
 * the file writes, so a slow disk does not block the reader.
 */
#include "tools/recorder/stream_tally.h"

#include "tools/recorder/crc32.h"

STDMETHODIMP CStreamTally::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    // No reference is counted here: the tally has to outlive the grabber that calls it.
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
    // Taken first: hashing and writing must not make the sample look late.
    const auto arrived = std::chrono::steady_clock::now();
    SampleRecord record{};
    record.stream = m_stream == CAviWriter::kVideo ? "video" : "audio";
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT timeResult = pSample->GetTime(&start, &stop);
    record.hasStart = SUCCEEDED(timeResult);
    // GetTime has a second success code, VFW_S_NO_STOP_TIME, for a sample with a start only; hence
    // SUCCEEDED for the start but S_OK for the stop.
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
    // A sample claiming 5000 bytes in a buffer of 4096 is taken as 4096. One without usable data
    // still counts as a frame, of 0 bytes.
    if (length > capacity)
        length = capacity > 0 ? capacity : 0;
    record.size = length;
    record.crc32 = Crc32(pData, std::size_t(length));
    record.arrival = Count(record, arrived);

    if (m_log.IsOpen())
        m_log.Write(record);
    m_avi.Write(m_stream, pData, length);
}

// Returns the arrival in seconds from the origin.
double CStreamTally::Count(const SampleRecord& record,
                           std::chrono::steady_clock::time_point arrived) {
    std::lock_guard<std::mutex> lock(m_lock);
    const double arrival = std::chrono::duration<double>(arrived - m_origin).count();
    // The wait for the first sample is not a gap. Arrivals at 0.10, 0.14 and 0.64 s give a longest
    // gap of 0.50 from 0.14; of equal gaps the earliest stays.
    if (m_counts.frames == 0) {
        m_counts.firstArrival = arrival;
    } else if (arrival - m_counts.lastArrival > m_counts.longestGap) {
        m_counts.longestGap = arrival - m_counts.lastArrival;
        m_counts.longestGapFrom = m_counts.lastArrival;
    }
    m_counts.lastArrival = arrival;
    ++m_counts.frames;
    m_counts.bytes += std::uint64_t(record.size);
    if (record.hasStart) {
        if (!m_counts.hasStart)
            m_counts.firstStart = record.start;
        m_counts.hasStart = true;
        m_counts.lastStart = record.start;
    }
    return arrival;
}

// Arrivals already counted are not recalculated, so the origin is set before the address is loaded
// and samples come.
void CStreamTally::SetOrigin(std::chrono::steady_clock::time_point origin) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_origin = origin;
}

StreamCounts CStreamTally::Counts() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_counts;
}
