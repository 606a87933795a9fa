#include "bench/native/made_up_stream.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int64_t kVideoTicks = 400000; // 25 fps

void PutLittleEndian(std::uint8_t* at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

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

    PutLittleEndian(buffer, ++m_seq, 4);
    buffer[4] = m_bVideo ? STREAM_VIDEO : STREAM_AUDIO;
    buffer[5] = m_bKey ? 1 : 0;
    PutLittleEndian(buffer + 6, m_frameId, 4);
    PutLittleEndian(buffer + kStartTimeOffset, std::uint64_t(m_start), 8);
    PutLittleEndian(buffer + kStopTimeOffset, std::uint64_t(m_stop), 8);
    buffer[26] = std::uint8_t(m_fragIndex);
    buffer[27] = std::uint8_t(m_fragCount);
    std::memcpy(buffer + kDataHeaderSize, PayloadPattern(), std::size_t(payload));
    m_payloadBytes += std::uint64_t(payload);

    if (++m_fragIndex > m_fragCount)
        ++(m_bVideo ? m_videoFrames : m_audioFrames);
    return kDataHeaderSize + payload;
}
