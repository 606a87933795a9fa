#include "bench/native/made_up_stream.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int64_t kVideoTicks = 400000; // 25 fps

// Payload bytes only need to be there; their values mean nothing to the receiver.
const std::uint8_t* PayloadPattern() {
    static const auto* pattern = [] {
        static std::uint8_t bytes[kMaxPayloadSize];
        for (int i = 0; i < kMaxPayloadSize; ++i)
            bytes[i] = std::uint8_t(i * 7 + (i >> 8));
        return bytes;
    }();
    return pattern;
}

} // namespace

CMadeUpStream::CMadeUpStream(const StreamShape& shape) : m_shape(shape) {
    m_fragIndex = 1;
    m_fragCount = 0; // nothing cut yet: the first Next starts a frame
}

std::uint32_t CMadeUpStream::Draw(std::uint32_t below) {
    m_seed = m_seed * 1103515245u + 12345u;
    return (m_seed >> 8) % below;
}

void CMadeUpStream::StartFrame() {
    // Video first at equal times, as the server interleaves them.
    m_bVideo = m_shape.audioTicks == 0 || m_nextVideoStart <= m_nextAudioStart;
    if (m_bVideo) {
        m_bKey = m_videoFrameId % std::uint32_t(m_shape.keyEvery) == 0;
        m_frameId = ++m_videoFrameId;
        m_start = m_stop = m_nextVideoStart;
        m_nextVideoStart += kVideoTicks;
        const int spread = m_shape.maxFragments - m_shape.minFragments + 1;
        m_fragCount =
            m_bKey ? m_shape.keyFragments : m_shape.minFragments + int(Draw(std::uint32_t(spread)));
        const std::int32_t last =
            m_shape.fullLastFragment ? kMaxPayloadSize : 1 + std::int32_t(Draw(kMaxPayloadSize));
        m_frameBytes = (m_fragCount - 1) * kMaxPayloadSize + last;
    } else {
        m_bKey = false;
        m_frameId = ++m_audioFrameId;
        m_start = m_nextAudioStart;
        m_stop = m_start + m_shape.audioTicks;
        m_nextAudioStart = m_stop;
        m_fragCount = 1;
        m_frameBytes = kAudioFrameBytes;
    }
    m_fragIndex = 1;
}

int CMadeUpStream::Next(std::uint8_t* buffer) {
    if (EndedFrame())
        StartFrame();
    const std::int32_t offset = (m_fragIndex - 1) * kMaxPayloadSize;
    const std::int32_t payload = std::min<std::int32_t>(kMaxPayloadSize, m_frameBytes - offset);

    DataHeader header{};
    header.seq = ++m_seq;
    header.streamType = m_bVideo ? STREAM_VIDEO : STREAM_AUDIO;
    header.keyFlag = m_bKey ? 1 : 0;
    header.frameId = m_frameId;
    header.startTime = m_start;
    header.stopTime = m_stop;
    header.fragIndex = std::int8_t(m_fragIndex);
    header.fragCount = std::int8_t(m_fragCount);
    WriteDataHeader(buffer, header);
    std::memcpy(buffer + kDataHeaderSize, PayloadPattern(), std::size_t(payload));
    m_payloadBytes += std::uint64_t(payload);

    if (++m_fragIndex > m_fragCount)
        ++(m_bVideo ? m_videoFrames : m_audioFrames);
    return kDataHeaderSize + payload;
}
