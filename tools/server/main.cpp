// lux5server: serves a media file to the network source filter over UDP.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "lux5_version.h"
#include "tools/server/media_source.h"
#include "tools/server/server_options.h"
#include "tools/server/stream_server.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitCannotServe = 1;

int g_stopFd = -1;

extern "C" void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_stopFd, &byte, 1);
}

void PrintLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void HandleStopSignals(int stopFd) {
    g_stopFd = stopFd;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    std::string error;
    switch (ParseCommandLine(argc, argv, options, error)) {
    case ParseResult::Help:
        std::fputs(UsageText(), stdout);
        return 0;
    case ParseResult::Version:
        std::fputs("lux5server " LUX5_VERSION_TEXT "\n", stdout);
        return 0;
    case ParseResult::UsageError:
        std::fprintf(stderr, "lux5server: %s\n%s", error.c_str(), UsageText());
        return kExitUsage;
    case ParseResult::Run:
        break;
    }

    Media media;
    if (!LoadMedia(options.mediaPath, media, error)) {
        std::fprintf(stderr, "lux5server: %s\n", error.c_str());
        return kExitCannotServe;
    }
    CStreamServer server(media, options, PrintLine);
    if (!server.Open(error)) {
        std::fprintf(stderr, "lux5server: %s\n", error.c_str());
        return kExitCannotServe;
    }
    // Before the first line: whoever reads it may stop us at once.
    HandleStopSignals(server.StopFd());
    PrintLine("listening on " + server.ListenAddress());
    PrintLine(server.MediaLine());
    for (const std::string& warning : server.Warnings())
        PrintLine(warning);
    server.Run();
    PrintLine(server.Summary());
    return 0;
}
