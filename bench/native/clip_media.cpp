#include "bench/native/clip_media.h"

#include <cstdint>

#include "bench/native/made_up_stream.h"
#include "net/protocol/wire_format.h"

namespace {

constexpr std::int64_t kClipTicks = 10 * 10000000LL; // 10 s

} // namespace

Media MakeClipLikeMedia() {
    Media media;
    media.width = 320;
    media.height = 240;
    media.frameRate = 25;
    CMadeUpStream stream(kClipLikeShape);
    std::uint8_t buffer[kReceiveBufferSize];
    for (;;) {
        stream.Next(buffer);
        if (!stream.EndedFrame())
            continue;
        if (stream.Start() >= kClipTicks)
            break;
        MediaFrame frame;
        frame.stream = stream.Video() ? MediaStream::Video : MediaStream::Audio;
        frame.key = stream.Key();
        frame.start = stream.Start();
        frame.stop = stream.Stop();
        frame.data.assign(std::size_t(stream.FrameBytes()), std::uint8_t(frame.start));
        media.frames.push_back(std::move(frame));
    }
    InterleaveFrames(media.frames);
    return media;
}
