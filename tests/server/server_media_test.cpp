// Demuxing real files made by ffmpeg: the frame list the server would send.

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/server_harness.h"
#include "tools/server/media_source.h"

namespace server_test {
namespace {

// Loads files through LoadMedia and checks the frame list it fills, or the error text it leaves
// when it refuses. One test takes the prepared clip and checks the size, rate, times and order of
// its frames. The others make small files by running ffmpeg in a shell, so that program must be
// installed. OfStream splits the merged list by stream and returns pointers into the caller's
// Media, which must outlive them with its frames unchanged.
std::vector<const MediaFrame*> OfStream(const Media& media, MediaStream stream) {
    std::vector<const MediaFrame*> frames;
    for (const MediaFrame& frame : media.frames)
        if (frame.stream == stream)
            frames.push_back(&frame);
    return frames;
}

// What av_rescale_q gives for pts in 16/2205 s, the clip's audio time base.
std::int64_t AudioBlockTime(std::int64_t index) {
    // Adding half the divisor rounds to the nearest 100 ns unit. Block 1 starts at 72562 (72562.36
    // before rounding) and block 2 at 145125 (145124.72). Each time comes from the index, so
    // rounding errors do not add up.
    return (index * 160000000 + 2205 / 2) / 2205;
}

TEST(MediaSourceTest, DemuxesTheClipIntoTimedInterleavedFrames) {
    Media media;
    std::string error;
    ASSERT_TRUE(LoadMedia(LUX5_SERVER_CLIP, media, error)) << error;

    EXPECT_EQ(320, media.width);
    EXPECT_EQ(240, media.height);
    EXPECT_EQ(25, media.frameRate);
    const auto video = OfStream(media, MediaStream::Video);
    const auto audio = OfStream(media, MediaStream::Audio);
    ASSERT_EQ(50u, video.size());
    for (std::size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE(i);
        // With 50 frames the key frames are 0 and 25.
        EXPECT_EQ(i % 25 == 0, video[i]->key); // -g 25
        EXPECT_EQ(std::int64_t(i) * 400000, video[i]->start);
        // Each frame stops where the next one starts: frame 1 runs from 400000 to 800000, 40 ms at
        // 25 fps.
        EXPECT_EQ(std::int64_t(i + 1) * 400000, video[i]->stop);
        EXPECT_FALSE(video[i]->data.empty());
    }
    // 88200 samples make about 275 blocks, so the bound leaves some room.
    ASSERT_GT(audio.size(), 250u); // 2 s of 320-sample blocks at 44.1 kHz
    for (std::size_t i = 0; i < audio.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(65u, audio[i]->data.size());
        EXPECT_EQ(AudioBlockTime(std::int64_t(i)), audio[i]->start);
        EXPECT_EQ(AudioBlockTime(std::int64_t(i + 1)), audio[i]->stop);
    }
    for (std::size_t i = 1; i < media.frames.size(); ++i) {
        const MediaFrame& before = media.frames[i - 1];
        const MediaFrame& after = media.frames[i];
        EXPECT_LE(before.start, after.start) << i;
        // At equal times video must come first, as at the start of the clip, where both streams
        // begin at 0.
        if (before.start == after.start) {
            EXPECT_FALSE(before.stream == MediaStream::Audio && after.stream == MediaStream::Video)
                << i;
        }
    }
}

struct OtherFile {
    const char* name;
    const char* ffmpegOutput; // arguments after the inputs, or null for a text file
    bool servable;
    // Compared only for a file that can be served.
    std::size_t videoFrames;
};

class OtherFilesTest : public ::testing::TestWithParam<OtherFile> {};

TEST_P(OtherFilesTest, ServesWhatHasOneOfTheStreamsAndRefusesTheRest) {
    const OtherFile& file = GetParam();
    const std::string path = TemporaryPath(std::string(file.name) + ".avi");
    // One second at 10 frames a second gives the ten frames of the VideoOnly row. The path stands
    // in single quotes for the shell, so it must not contain one.
    const std::string command =
        file.ffmpegOutput
            ? std::string("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 ") +
                  "-f lavfi -i sine=sample_rate=8000 -t 1 " + file.ffmpegOutput + " -f avi '" +
                  path + "'"
            : "echo 'not a media file' > '" + path + "'";
    // A failed command leaves no file worth loading, so the test ends here.
    ASSERT_EQ(0, std::system(command.c_str())) << command;

    Media media;
    std::string error;
    EXPECT_EQ(file.servable, LoadMedia(path, media, error)) << error;
    if (file.servable) {
        EXPECT_EQ(file.videoFrames, OfStream(media, MediaStream::Video).size());
        EXPECT_FALSE(media.frames.empty());
        // The list starts at time 0 whichever of the two streams is there.
        EXPECT_EQ(0, media.frames.front().start);
    } else {
        EXPECT_FALSE(error.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OtherFilesTest,
                         ::testing::Values(OtherFile{"VideoOnly", "-c:v libxvid -an", true, 10},
                                           OtherFile{"AudioOnly", "-vn -c:a libgsm_ms", true, 0},
                                           OtherFile{"OtherCodecs", "-c:v mjpeg -c:a pcm_s16le",
                                                     false, 0},
                                           OtherFile{"NotMedia", nullptr, false, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(MediaSourceTest, AMissingFileIsAnError) {
    Media media;
    std::string error;
    EXPECT_FALSE(LoadMedia(TemporaryPath("missing.avi"), media, error));
    // The message has to name the file that could not be opened.
    EXPECT_NE(std::string::npos, error.find("missing.avi"));
}

} // namespace
} // namespace server_test
