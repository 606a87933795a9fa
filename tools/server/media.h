#pragma once

// The frames the server sends, demuxed from a file or made up by a test.

#include <cstdint>
#include <vector>

enum class MediaStream { Video, Audio };

struct MediaFrame {
    MediaStream stream = MediaStream::Video;
    bool key = false;
    std::int64_t start = 0; // 100 ns units
    std::int64_t stop = 0;
    std::vector<std::uint8_t> data;
};

struct Media {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int8_t frameRate = 1;
    std::vector<MediaFrame> frames; // in sending order
};

// Puts frames in sending order: by start time, video before audio at equal
// times, as the client drops audio until it has seen a video key frame.
// Frames that compare equal keep their order.
void InterleaveFrames(std::vector<MediaFrame>& frames);

// The frame rate the register reply carries: rounded, within 1..127.
std::int8_t ClampFrameRate(double framesPerSecond);
