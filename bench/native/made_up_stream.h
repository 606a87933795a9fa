#pragma once

// The data datagrams of a stream made up in memory, as the reference server
// sends them: video frames cut into fragments, audio frames of GSM 6.10 size
// between them by time, one sequence for both. Each datagram is written into
// the caller's buffer, as a receive would, so that feeding it allocates
// nothing.

#include <cstdint>

#include "net/protocol/wire_format.h"

struct StreamShape {
    int minFragments;        // of a video frame that is not a key frame
    int maxFragments;        // the count is drawn between the two
    int keyFragments;        // of a key frame
    int keyEvery;            // video frames from one key frame to the next
    bool fullLastFragment;   // false: a frame's last fragment is of a drawn size
    std::int64_t audioTicks; // audio frame length in 100 ns, 0 for no audio
};

// 25 fps, a key frame a second, 3 to 5 fragments a frame, GSM 6.10 blocks of
// 320 samples at 44100 Hz: the noisy test clip's stream.
constexpr StreamShape kClipLikeShape{3, 5, 8, 25, false, 72562};

// Video only, every frame exactly this many full fragments.
constexpr StreamShape FixedFragments(int fragments) {
    return {fragments, fragments, fragments, 25, true, 0};
}

class CMadeUpStream {
  public:
    static constexpr int kAudioFrameBytes = 65; // one GSM 6.10 block pair, Microsoft framing

    explicit CMadeUpStream(const StreamShape& shape);

    // Writes the next datagram into buffer, which holds kReceiveBufferSize
    // bytes, and returns its length.
    int Next(std::uint8_t* buffer);

    // About the datagram written last: whether it ended a frame, and that
    // frame's stream and length.
    bool EndedFrame() const { return m_fragIndex > m_fragCount; }
    bool Video() const { return m_bVideo; }
    bool Key() const { return m_bKey; }
    std::int32_t FrameBytes() const { return m_frameBytes; }
    std::int64_t Start() const { return m_start; } // 100 ns units
    std::int64_t Stop() const { return m_stop; }

    std::uint64_t VideoFrames() const { return m_videoFrames; } // ended so far
    std::uint64_t AudioFrames() const { return m_audioFrames; }
    std::uint64_t PayloadBytes() const { return m_payloadBytes; }

  private:
    void StartFrame();
    std::uint32_t Draw(std::uint32_t below);

    StreamShape m_shape;
    std::uint32_t m_seed = 12345;
    std::uint32_t m_seq = 0;
    std::int64_t m_nextVideoStart = 0;
    std::int64_t m_nextAudioStart = 0;
    std::uint32_t m_videoFrameId = 0;
    std::uint32_t m_audioFrameId = 0;

    // The frame being cut.
    bool m_bVideo = true;
    bool m_bKey = false;
    std::uint32_t m_frameId = 0;
    std::int64_t m_start = 0, m_stop = 0;
    int m_fragIndex = 1, m_fragCount = 0; // index past count: the frame has ended
    std::int32_t m_frameBytes = 0;

    std::uint64_t m_videoFrames = 0, m_audioFrames = 0, m_payloadBytes = 0;
};
