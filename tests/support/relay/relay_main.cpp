// lux5relay: a UDP relay on the loopback address that delays, jitters,
// loses, duplicates and rate-limits what passes between clients and a
// server, each direction on its own, from a seed.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "tests/support/relay/udp_relay.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitCannotRelay = 1;

const char kUsage[] =
    "usage: lux5relay --server HOST:PORT [--listen HOST:PORT] [--seed N]\n"
    "         [--both CONDITIONS] [--to-server CONDITIONS] [--to-client CONDITIONS]\n"
    "         [--max-clients N] [--idle-timeout S]\n"
    "HOST is an IPv4 address (127.0.0.1:9002) or an IPv6 one in brackets ([::1]:9002);\n"
    "--listen defaults to 127.0.0.1:0, a free port, and the first line says which.\n"
    "CONDITIONS: name=value words joined by commas, e.g. delay=10,jitter=5,loss=0.01:\n"
    "  delay=MS jitter=MS     each datagram delayed by delay +- jitter, drawn evenly\n"
    "  loss=P                 each datagram lost with probability P\n"
    "  burst=P burst-length=N burst-loss=P\n"
    "                         bursts of loss: one begins before a datagram with\n"
    "                         probability P, lasts N datagrams on average, loses each\n"
    "                         with burst-loss (1 unless given)\n"
    "  duplicate=P            a datagram goes on twice with probability P\n"
    "  rate=BYTES pps=N queue=N\n"
    "                         a link of so many bytes or datagrams a second, with a\n"
    "                         queue of N datagrams (64 unless given) before it\n"
    "Later options set their names again. Stops on SIGINT or SIGTERM and prints\n"
    "the seed and what each direction lost, duplicated, delayed and reordered.\n";

int g_stopFd = -1;

extern "C" void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_stopFd, &byte, 1);
}

void HandleStopSignals(int stopFd) {
    g_stopFd = stopFd;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool ParseUnsigned(const char* text, std::uint64_t max, std::uint64_t& value) {
    if (*text < '0' || *text > '9')
        return false; // strtoull would take a sign or spaces
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed > max)
        return false;
    value = parsed;
    return true;
}

// HOST:PORT, or [HOST]:PORT for IPv6, as the filter's addresses write them.
bool ParseHostPort(const char* text, std::string& host, std::uint16_t& port) {
    const bool bracketed = *text == '[';
    const char* colon = bracketed ? std::strstr(text, "]:") : std::strrchr(text, ':');
    if (!colon)
        return false;
    host = bracketed ? std::string(text + 1, colon) : std::string(text, colon);
    std::uint64_t number = 0;
    if (!ParseUnsigned(colon + (bracketed ? 2 : 1), 65535, number))
        return false;
    port = std::uint16_t(number);
    return true;
}

bool ParseOption(const std::string& name, const char* value, RelayOptions& options,
                 bool& serverGiven, std::string& error) {
    std::uint64_t number = 0;
    if (name == "--server")
        return serverGiven = ParseHostPort(value, options.serverHost, options.serverPort);
    if (name == "--listen")
        return ParseHostPort(value, options.listenHost, options.listenPort);
    if (name == "--seed")
        return ParseUnsigned(value, UINT64_MAX, options.seed);
    if (name == "--max-clients") {
        if (!ParseUnsigned(value, 65536, number) || number == 0)
            return false;
        options.maxClients = std::uint32_t(number);
        return true;
    }
    if (name == "--idle-timeout") {
        char* end = nullptr;
        options.idleSeconds = std::strtod(value, &end);
        return *end == '\0' && options.idleSeconds > 0 && options.idleSeconds <= 86400;
    }
    if (name == "--to-server" || name == "--both")
        if (!ParseLinkConditions(value, options.toServer, error))
            return false;
    if (name == "--to-client" || name == "--both")
        if (!ParseLinkConditions(value, options.toClient, error))
            return false;
    return name == "--to-server" || name == "--to-client" || name == "--both";
}

// Nothing to run, else the code to exit with.
std::optional<int> ParseCommandLine(int argc, char** argv, RelayOptions& options) {
    bool serverGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            std::fputs(kUsage, stdout);
            return EXIT_SUCCESS;
        }
        std::string error;
        if (i + 1 == argc) {
            std::fprintf(stderr, "lux5relay: %s needs a value\n%s", name.c_str(), kUsage);
            return kExitUsage;
        }
        const char* value = argv[++i];
        if (!ParseOption(name, value, options, serverGiven, error)) {
            std::fprintf(stderr, "lux5relay: bad option %s %s%s%s\n%s", name.c_str(), value,
                         error.empty() ? "" : ": ", error.c_str(), kUsage);
            return kExitUsage;
        }
    }
    if (!serverGiven) {
        std::fprintf(stderr, "lux5relay: --server HOST:PORT is required\n%s", kUsage);
        return kExitUsage;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    RelayOptions options;
    if (const std::optional<int> code = ParseCommandLine(argc, argv, options))
        return *code;

    CUdpRelay relay(options);
    std::string error;
    if (!relay.Open(error)) {
        std::fprintf(stderr, "lux5relay: %s\n", error.c_str());
        return kExitCannotRelay;
    }
    // Before the first line: whoever reads it may stop us at once.
    HandleStopSignals(relay.StopFd());
    std::printf("listening on %s, relaying to %s\n%s\n", relay.ListenAddress().c_str(),
                relay.ServerAddress().c_str(), relay.ConditionsText().c_str());
    std::fflush(stdout);
    relay.Run();
    std::printf("%s\n", relay.Summary().c_str());
    return 0;
}
