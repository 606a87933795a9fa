#include "tools/server/media_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <limits>
#include <memory>

namespace {

constexpr AVRational kWireTimeBase = {1, 10000000}; // 100 ns
// Beyond this a time is surely broken, and rising loop times would overflow.
constexpr std::int64_t kLatestTime = std::int64_t(1) << 52;
// The frames are held in memory for all clients; a file beyond this is refused.
constexpr std::size_t kMostMediaBytes = std::size_t(1) << 30;
// What to do about a file that cannot be served.
constexpr char kMakeClip[] = ": make one with scripts/make_clip.sh";

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;

int FirstStream(const AVFormatContext& input, AVCodecID codec) {
    for (unsigned i = 0; i < input.nb_streams; ++i)
        if (input.streams[i]->codecpar->codec_id == codec)
            return int(i);
    return -1;
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void TakeVideoFormat(const AVStream& stream, Media& media) {
    const AVCodecParameters& parameters = *stream.codecpar;
    auto u16 = [](int value) {
        return value > 0 && value <= 65535 ? std::uint16_t(value) : std::uint16_t(0);
    };
    media.width = u16(parameters.width);
    media.height = u16(parameters.height);
    AVRational rate = stream.avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream.r_frame_rate;
    media.frameRate = ClampFrameRate(rate.den > 0 ? av_q2d(rate) : 0);
}

// false when the packet carries no usable time. The stop time is pts +
// duration rescaled, as the wire has it.
bool PacketTimes(const AVPacket& packet, AVRational timeBase, std::int64_t& start,
                 std::int64_t& stop) {
    const std::int64_t pts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    std::int64_t end = 0;
    if (pts == AV_NOPTS_VALUE ||
        __builtin_add_overflow(pts, std::max<std::int64_t>(packet.duration, 0), &end))
        return false;
    start = av_rescale_q(pts, timeBase, kWireTimeBase);
    stop = av_rescale_q(end, timeBase, kWireTimeBase);
    return start >= -kLatestTime && stop <= kLatestTime && start <= stop;
}

} // namespace

bool LoadMedia(const std::string& path, Media& media, std::string& error) {
    AVFormatContext* opened = nullptr;
    if (const int code = avformat_open_input(&opened, path.c_str(), nullptr, nullptr); code < 0) {
        error = "cannot open " + path + ": " + AvError(code) +
                ": give the path of a clip to serve, or make one with scripts/make_clip.sh";
        return false;
    }
    const Input input(opened);
    if (const int code = avformat_find_stream_info(input.get(), nullptr); code < 0) {
        error = "cannot read the streams of " + path + " (" + AvError(code) +
                "): it is no media file of a kind ffmpeg reads" + kMakeClip;
        return false;
    }
    const int video = FirstStream(*input, AV_CODEC_ID_MPEG4);
    const int audio = FirstStream(*input, AV_CODEC_ID_GSM_MS);
    if (video < 0 && audio < 0) {
        error = path + " has no MPEG-4 Part 2 video and no GSM 6.10 (Microsoft) audio" + kMakeClip;
        return false;
    }
    media = Media{};
    if (video >= 0)
        TakeVideoFormat(*input->streams[video], media);

    const Packet packet(av_packet_alloc());
    if (!packet) {
        error = "out of memory";
        return false;
    }
    std::size_t bytes = 0;
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const int index = packet->stream_index;
        MediaFrame frame;
        frame.stream = index == video ? MediaStream::Video : MediaStream::Audio;
        const bool bOurs = index == video || index == audio;
        if (bOurs &&
            PacketTimes(*packet, input->streams[index]->time_base, frame.start, frame.stop)) {
            frame.key = index == video && (packet->flags & AV_PKT_FLAG_KEY) != 0;
            frame.data.assign(packet->data, packet->data + packet->size);
            bytes += frame.data.size();
            first = std::min(first, frame.start);
            media.frames.push_back(std::move(frame));
        }
        av_packet_unref(packet.get());
        if (bytes > kMostMediaBytes) {
            error = path + " holds more than 1 GiB of frames: serve a shorter clip, made with "
                           "scripts/make_clip.sh OUT.avi SECONDS";
            return false;
        }
    }
    if (media.frames.empty()) {
        error = path + " holds no frames of its video or audio stream" + kMakeClip;
        return false;
    }
    // Times from the earliest frame, so that the first frame sent is at 0
    // whatever the file's own start time is. Both streams move by the same
    // amount, which keeps them in step.
    for (MediaFrame& frame : media.frames) {
        frame.start -= first;
        frame.stop -= first;
    }
    InterleaveFrames(media.frames);
    return true;
}
