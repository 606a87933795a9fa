// The live stream played as a person would see and hear it: the player
// (lux5play) finds the filter through the registry as players on Windows do,
// lets the platform's graph manager pick the decoders and renderers, and
// counts what reached them; the renderer's window is photographed on the
// test's own X display at a known time of the stream and compared with the
// frame ffmpeg decodes from the clip there. The prefix has the X11 driver,
// ALSA on a null device, the XVID codec built from Debian's source and the
// filter registered by its kind's regsvr32 (scripts/player-prefix.sh).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

constexpr char kFilterClsid[] = "{5E71C0D2-8A34-4F19-B6C2-27D9E04A1B83}";
constexpr char kAviDecompressor[] = "{CF49D4E0-1115-11CE-B03A-0020AF0BA770}";
constexpr char kAcmWrapper[] = "{6A08CF80-0E18-11CF-A24D-0020AFD79767}";
// What the graph manager may end a video stream in: the Video Renderer, the
// Video Mixing Renderer 7 (Wine's default, as on Windows) or 9.
const std::vector<std::string> kVideoRenderers = {"{70E102B0-5556-11CE-97C0-00AA0044A24C}",
                                                  "{B87BEB7B-8D29-423F-AE4D-6582C10175AC}",
                                                  "{51B4ABF3-748F-4E3B-A276-C828330E926A}"};
// The DirectSound Renderer, or the waveOut one.
const std::vector<std::string> kAudioRenderers = {"{79376820-07D0-11CF-A24D-0020AFD79767}",
                                                  "{E30629D1-27E5-11CE-875D-00608CB78066}"};
constexpr std::int64_t kFramePeriod = 400000; // the clips' 25 fps
// The picture on screen against ffmpeg's frame, in dB. Measured under Xvfb
// with Wine's VMR7: 28.2 (32-bit) and 28.2 (64-bit) at the frame held; the
// frame 0.64 s earlier gave 23.1, a black window gives under 10.
constexpr double kLeastPsnr = 26.0;

using Lines = std::map<std::string, std::string>;

// DISPLAY and ALSA_CONFIG_PATH of the player's prefix, as player-prefix.sh
// wrote them.
std::vector<std::string> PlayerEnvironment() {
    std::vector<std::string> environment = {"WINEPREFIX=" LUX5_E2E_WINEPREFIX, LUX5_E2E_WINE_ENV};
    std::istringstream lines(ReadWholeFile(LUX5_E2E_PLAYER_DIR "/env"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            environment.push_back(line);
    return environment;
}

Lines RunPlayer(const std::vector<std::string>& arguments) {
    const std::string out = WorkDirectory() + "/player.txt";
    std::vector<std::string> argv = {"wine", LUX5_E2E_PLAYER};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    CChildProcess player;
    EXPECT_TRUE(player.Start(argv, out, out + ".err", PlayerEnvironment()));
    EXPECT_EQ(0, player.Wait(120000)) << ReadWholeFile(out) << ReadWholeFile(out + ".err");
    Lines lines;
    std::istringstream text(ReadWholeFile(out));
    for (std::string line; std::getline(text, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            lines[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return lines;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        parts.push_back(part);
    return parts;
}

bool OneOf(const std::string& clsid, const std::vector<std::string>& choices) {
    for (const std::string& choice : choices)
        if (clsid == choice)
            return true;
    return false;
}

// The filter found through the registry, each pin rendered through the
// platform's decoder to a renderer of its kind, and the graph run.
void ExpectPlayedThroughThePlatform(const Lines& lines) {
    EXPECT_EQ(kFilterClsid, lines.at("source"));
    EXPECT_EQ("0x00000000", lines.at("load"));
    EXPECT_EQ("0x00000000", lines.at("render.Video"));
    EXPECT_EQ("0x00000000", lines.at("render.Audio"));
    const std::vector<std::string> video = Split(lines.at("chain.Video"));
    ASSERT_EQ(2u, video.size()) << lines.at("names.Video");
    EXPECT_EQ(kAviDecompressor, video[0]) << lines.at("names.Video");
    EXPECT_TRUE(OneOf(video[1], kVideoRenderers)) << lines.at("names.Video");
    const std::vector<std::string> audio = Split(lines.at("chain.Audio"));
    ASSERT_EQ(2u, audio.size()) << lines.at("names.Audio");
    EXPECT_EQ(kAcmWrapper, audio[0]) << lines.at("names.Audio");
    EXPECT_TRUE(OneOf(audio[1], kAudioRenderers)) << lines.at("names.Audio");
    // S_FALSE: the graph goes on running once every renderer has its first sample.
    const std::string run = lines.at("run");
    EXPECT_TRUE(run == "0x00000000" || run == "0x00000001") << run;
}

// Where the clip's one packet with the player's first sample's checksum
// stands. (Longer clips repeat their motion, and some frames' bytes with it.)
std::size_t IndexOfCrc(const std::vector<Packet>& packets, const std::string& crc) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < packets.size(); ++i)
        if (packets[i].crc32 == crc)
            found.push_back(i);
    if (found.size() != 1) {
        ADD_FAILURE() << found.size() << " packets of the clip have the CRC-32 " << crc;
        return packets.size();
    }
    return found.front();
}

// ffmpeg's PSNR (dB) of the picture against frame n of the clip.
double PsnrAgainstFrame(const std::string& picture, const std::string& clip, std::size_t n) {
    const std::string log = WorkDirectory() + "/psnr.txt";
    const std::string command = "ffmpeg -nostdin -hide_banner -i '" + picture + "' -i '" + clip +
                                "' -lavfi '[1:v]select=eq(n\\," + std::to_string(n) +
                                ")[frame];[0:v][frame]psnr' -f null - 2>'" + log + "'";
    EXPECT_EQ(0, std::system(command.c_str())) << command << ReadWholeFile(log);
    const std::string text = ReadWholeFile(log);
    const auto at = text.find("average:");
    if (at == std::string::npos) {
        ADD_FAILURE() << text;
        return 0;
    }
    return std::atof(text.c_str() + at + 8);
}

// ffmpeg's RMS level (dB) of what the null sound device was given, as the
// ALSA file plugin wrote it down, through the filter (an ffmpeg audio filter).
double LevelOfPlayedSound(const std::string& filter) {
    const std::string log = WorkDirectory() + "/sound.txt";
    const std::string command =
        "ffmpeg -nostdin -hide_banner -i '" LUX5_E2E_PLAYER_DIR "/audio.wav' -af '" + filter +
        "astats=measure_perchannel=none' -f null - 2>'" + log + "'";
    EXPECT_EQ(0, std::system(command.c_str())) << command << ReadWholeFile(log);
    const std::string text = ReadWholeFile(log);
    const auto at = text.find("RMS level dB: ");
    if (at == std::string::npos) {
        ADD_FAILURE() << text;
        return -1000;
    }
    return std::atof(text.c_str() + at + 14);
}

TEST(PlayerTest, PlaysTheLiveStreamThroughThePlatformsDecodersAndRenderers) {
    const CUserSetting setting("EndAfterSilenceSeconds", 1);
    const std::string clip = ClipPath("plain.avi");
    const std::vector<Packet> packets = ReadClipPackets(clip);
    const std::vector<Packet> video = OfStream(packets, Stream::Video);
    const std::vector<Packet> audio = OfStream(packets, Stream::Audio);
    CReferenceServer server(clip, {});
    ASSERT_TRUE(server.Listening());
    const std::string shot = WorkDirectory() + "/shot.bmp";
    std::remove(shot.c_str());

    const Lines lines = RunPlayer(
        {server.Address(), "--seconds", "30", "--shot-at", "2", "--shot", WindowsPath(shot)});
    ASSERT_TRUE(lines.count("complete")) << "the player did not finish";
    ExpectPlayedThroughThePlatform(lines);

    // The pins start at the newest frame when the graph runs: every frame of
    // the clip from there on reached the decoders, to the last.
    const std::size_t firstVideo = IndexOfCrc(video, lines.at("firstcrc.Video"));
    const std::size_t firstAudio = IndexOfCrc(audio, lines.at("firstcrc.Audio"));
    ASSERT_LT(firstVideo, video.size());
    ASSERT_LT(firstAudio, audio.size());
    EXPECT_EQ(std::to_string(video.size() - firstVideo), lines.at("delivered.Video"));
    EXPECT_EQ(std::to_string(audio.size() - firstAudio), lines.at("delivered.Audio"));
    // Both pins stamp their samples later by the one latency they report.
    const std::int64_t latency = std::stoll(lines.at("latency.Video"));
    EXPECT_GE(latency, 0);
    EXPECT_EQ(lines.at("latency.Video"), lines.at("latency.Audio"));
    // The renderers took the decoded frames, to the clip's last second; the
    // decoder may skip a late one now and then, as the platform's do.
    const long renderedVideo = std::stol(lines.at("samples.Video"));
    EXPECT_GE(renderedVideo, long(video.size() - firstVideo) * 8 / 10);
    const std::int64_t lastVideo = std::int64_t(video.size() - 1 - firstVideo) * kFramePeriod;
    EXPECT_LE(lastVideo - 25 * kFramePeriod, std::stoll(lines.at("last.Video")) - latency);
    EXPECT_GE(lastVideo, std::stoll(lines.at("last.Video")) - latency);
    EXPECT_GE(std::stol(lines.at("samples.Audio")), long(audio.size() - firstAudio) * 8 / 10);
    EXPECT_NEAR(double(audio.back().time - audio[firstAudio].time),
                double(std::stoll(lines.at("last.Audio")) - latency), 10000.0);
    EXPECT_EQ("0", lines.at("refused.Video"));
    EXPECT_EQ("0", lines.at("refused.Audio"));
    // The broadcast ended after its silence: both streams ended, and so did the graph.
    EXPECT_EQ("1", lines.at("eos.Video"));
    EXPECT_EQ("1", lines.at("eos.Audio"));
    EXPECT_EQ("1", lines.at("complete"));
    // The clip's 440 Hz tone reached the sound device: most of what it
    // played lies within 50 Hz of it. Measured: -14.9 dB in all and -17.5 dB
    // there (32-bit), -15.2 and -17.7 dB (64-bit); the stream with its GSM
    // blocks zeroed decodes to noise, -14.9 dB in all and -38.6 dB there.
    const double level = LevelOfPlayedSound("");
    const double tone = LevelOfPlayedSound("bandpass=f=440:width_type=h:w=100,");
    std::printf("the sound device's RMS level: %.1f dB, within 50 Hz of 440 Hz: %.1f dB\n", level,
                tone);
    EXPECT_GT(level, -40.0);
    EXPECT_GT(tone, level - 6.0);

    // What the window showed once the renderer had shown the frame 2 s into
    // the stream is the clip's frame there.
    ASSERT_EQ("1", lines.at("shot.saved"));
    EXPECT_GE(std::stoll(lines.at("shot")), 20000000);
    const std::int64_t shotTime = std::stoll(lines.at("shot")) - latency;
    const std::size_t frame = firstVideo + std::size_t(shotTime / kFramePeriod);
    const double psnr = PsnrAgainstFrame(shot, clip, frame);
    std::printf("the window at %.2f s of the stream against the clip's frame %zu: PSNR %.2f dB "
                "(at least %.1f)\n",
                double(shotTime) / 1e7, frame, psnr, kLeastPsnr);
    EXPECT_GE(psnr, kLeastPsnr);
}

TEST(PlayerTest, OpensALux5FileThroughItsExtension) {
    const CUserSetting setting("EndAfterSilenceSeconds", 1);
    const std::string clip = ClipPath("plain.avi");
    CReferenceServer server(clip, {});
    ASSERT_TRUE(server.Listening());
    const std::string file = WorkDirectory() + "/stream.lux5";
    std::ofstream(file) << server.Address() << "\r\n";

    const Lines lines = RunPlayer({WindowsPath(file), "--seconds", "30"});
    ASSERT_TRUE(lines.count("complete")) << "the player did not finish";
    ExpectPlayedThroughThePlatform(lines);
    EXPECT_LT(0, std::stol(lines.at("samples.Video")));
    EXPECT_LT(0, std::stol(lines.at("samples.Audio")));
    EXPECT_EQ("1", lines.at("complete"));
}

} // namespace
} // namespace e2e
