#include "tools/recorder/stream_verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cwchar>

namespace {

struct Flow {
    const wchar_t* name;
    const StreamCounts& counts;
};

std::wstring Format(const wchar_t* format, ...) {
    wchar_t text[256];
    va_list args;
    va_start(args, format);
    std::vswprintf(text, 256, format, args);
    va_end(args);
    return text;
}

// A server that sends faster than live has also sent what the rest of the
// run would have played: the stream runs out only when that is used up. The
// sample times are the server's and may say anything; a stream with samples
// left to play when the run ended did not run out in it.
double RunsOut(const StreamCounts& counts, double seconds) {
    double end = counts.lastArrival;
    if (counts.hasStart) {
        // In doubles: the difference of two times of any value may not fit.
        const double played = (double(counts.lastStart) - double(counts.firstStart)) / 1e7;
        end = std::max(end, counts.firstArrival + played);
    }
    return std::min(end, seconds);
}

Outcome Empty(const Flow& video, const Flow& audio, double seconds) {
    if (video.counts.frames == 0 && audio.counts.frames == 0)
        return {kStreamEmpty, Format(L"neither stream delivered a sample in %.2f s", seconds)};
    const Flow& empty = video.counts.frames == 0 ? video : audio;
    const Flow& other = video.counts.frames == 0 ? audio : video;
    return {kStreamEmpty,
            Format(L"the %ls stream delivered nothing in %.2f s (%ls: %llu samples)", empty.name,
                   seconds, other.name, static_cast<unsigned long long>(other.counts.frames))};
}

Outcome EndedEarly(const Flow& video, const Flow& audio, double seconds) {
    const double videoEnd = RunsOut(video.counts, seconds),
                 audioEnd = RunsOut(audio.counts, seconds);
    if (std::abs(videoEnd - audioEnd) <= kLongestSilence)
        return {};
    const bool videoFirst = videoEnd < audioEnd;
    const Flow& early = videoFirst ? video : audio;
    const Flow& late = videoFirst ? audio : video;
    const double earlyEnd = std::min(videoEnd, audioEnd), lateEnd = std::max(videoEnd, audioEnd);
    return {kStreamEndedEarly,
            Format(L"the %ls stream ended %.2f s before the %ls stream: it ran out at %.2f s, "
                   L"the %ls at %.2f s of the %.2f s run",
                   early.name, lateEnd - earlyEnd, late.name, earlyEnd, late.name, lateEnd,
                   seconds)};
}

// The longest time the stream had no sample in the run: between two of its
// samples or from running out to the end of the run; *pReason says which.
double LongestSilence(const Flow& flow, double seconds, std::wstring* pReason) {
    const StreamCounts& counts = flow.counts;
    const double end = RunsOut(counts, seconds);
    // A sample may still come after the run's end, before the graph has stopped.
    const double gapFrom = std::min(counts.longestGapFrom, seconds);
    const double gapTo = std::min(counts.longestGapFrom + counts.longestGap, seconds);
    if (seconds - end >= gapTo - gapFrom) {
        *pReason = Format(L"the %ls stream stalled: it ran out at %.2f s, %.2f s before the end "
                          L"of the %.2f s run",
                          flow.name, end, seconds - end, seconds);
        return seconds - end;
    }
    *pReason = Format(L"the %ls stream stalled: no sample for %.2f s, from %.2f s to %.2f s of "
                      L"the %.2f s run",
                      flow.name, gapTo - gapFrom, gapFrom, gapTo, seconds);
    return gapTo - gapFrom;
}

Outcome Stalled(const Flow& video, const Flow& audio, double seconds) {
    std::wstring videoReason, audioReason;
    const double videoSilence = LongestSilence(video, seconds, &videoReason);
    const double audioSilence = LongestSilence(audio, seconds, &audioReason);
    if (std::max(videoSilence, audioSilence) <= kLongestSilence)
        return {};
    return {kStreamStalled, videoSilence >= audioSilence ? videoReason : audioReason};
}

} // namespace

Outcome JudgeStreams(const StreamCounts& videoCounts, const StreamCounts& audioCounts,
                     double seconds) {
    const Flow video{L"video", videoCounts}, audio{L"audio", audioCounts};
    if (videoCounts.frames == 0 || audioCounts.frames == 0)
        return Empty(video, audio, seconds);
    Outcome outcome = EndedEarly(video, audio, seconds);
    if (outcome.code == kRecorded)
        outcome = Stalled(video, audio, seconds);
    return outcome;
}
