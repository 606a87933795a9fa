#include "tools/server/media.h"

#include <algorithm>
#include <cmath>

void InterleaveFrames(std::vector<MediaFrame>& frames) {
    std::stable_sort(frames.begin(), frames.end(), [](const MediaFrame& a, const MediaFrame& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.stream == MediaStream::Video && b.stream == MediaStream::Audio;
    });
}

std::int8_t ClampFrameRate(double framesPerSecond) {
    if (!std::isfinite(framesPerSecond) || framesPerSecond < 1)
        return 1;
    return std::int8_t(std::min(127.0, std::round(framesPerSecond)));
}
