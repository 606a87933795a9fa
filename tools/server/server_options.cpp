#include "tools/server/server_options.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

namespace {

constexpr double kLongestIdleTimeout = 86400; // a day: beyond that it is surely a typing error
constexpr std::uint32_t kLongestStallMs = 86400000;
constexpr std::uint32_t kMostClients = 65536;

// What each option's value must be, for the usage error.
std::string ValueTaken(const std::string& name) {
    static const std::map<std::string, std::string> taken = {
        {"--media", "a file name"},
        {"--listen", "HOST:PORT, an IPv4 address (127.0.0.1:9001) or an IPv6 one in brackets "
                     "([::1]:9001), never a name"},
        {"--max-clients", "a whole number from 0 to 65536"},
        {"--idle-timeout", "seconds above 0, up to 86400"},
        {"--seed", "a whole number from 0 up"},
        {"--lose", "a probability from 0 to 1"},
        {"--duplicate", "a probability from 0 to 1"},
        {"--stall-every", "a whole number of datagrams above 0"},
        {"--stall-for", "milliseconds from 0 to 86400000"},
        {"--overlong-after", "a whole number of datagrams above 0"},
        {"--fault-log", "a file name"},
    };
    const auto found = taken.find(name);
    return found == taken.end() ? "another value" : found->second;
}

bool ParseUnsigned(const char* text, std::uint64_t max, std::uint64_t& value) {
    if (!text || *text < '0' || *text > '9')
        return false; // strtoull would take a sign or spaces
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed > max)
        return false;
    value = parsed;
    return true;
}

bool ParseReal(const char* text, double min, double max, double& value) {
    if (!text || *text == '\0')
        return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < min || parsed > max)
        return false;
    value = parsed;
    return true;
}

// HOST:PORT with HOST an IPv4 address in dotted form, or [HOST]:PORT with
// HOST an IPv6 address, as the filter's addresses write them.
bool ParseListen(const char* text, std::string& host, std::uint16_t& port) {
    const bool bracketed = *text == '[';
    const char* colon = bracketed ? std::strstr(text, "]:") : std::strrchr(text, ':');
    if (!colon)
        return false;
    const std::string candidate =
        bracketed ? std::string(text + 1, colon) : std::string(text, colon);
    if (bracketed)
        ++colon;
    in_addr v4{};
    in6_addr v6{};
    const bool valid = bracketed ? inet_pton(AF_INET6, candidate.c_str(), &v6) == 1
                                 : inet_pton(AF_INET, candidate.c_str(), &v4) == 1;
    std::uint64_t number = 0;
    if (!valid || !ParseUnsigned(colon + 1, 65535, number))
        return false;
    host = candidate;
    port = std::uint16_t(number);
    return true;
}

class CParser {
  public:
    CParser(ServerOptions& options, std::string& error) : m_options(options), m_error(error) {}

    ParseResult Parse(int argc, const char* const* argv);

  private:
    using Handler = std::function<bool(const char*)>;
    std::map<std::string, Handler> Switches();
    std::map<std::string, Handler> ValueOptions();
    bool Fail(const std::string& message) {
        m_error = message;
        return false;
    }
    bool Check();

    ServerOptions& m_options;
    std::string& m_error;
    bool m_bStallForGiven = false;
};

std::map<std::string, CParser::Handler> CParser::Switches() {
    auto set = [](bool& flag) { return [&flag](const char*) { return flag = true; }; };
    return {{"--fast", set(m_options.fast)},
            {"--loop", set(m_options.loop)},
            {"--refuse-all", set(m_options.refuseAll)},
            {"--ignore-register", set(m_options.ignoreRegister)},
            {"--stop-and-wait", set(m_options.stopAndWait)}};
}

std::map<std::string, CParser::Handler> CParser::ValueOptions() {
    ServerOptions& o = m_options;
    return {
        {"--media", [&o](const char* v) { return *v != '\0' && (o.mediaPath = v, true); }},
        {"--listen", [&o](const char* v) { return ParseListen(v, o.listenHost, o.port); }},
        {"--max-clients",
         [&o](const char* v) {
             std::uint64_t n = 0;
             return ParseUnsigned(v, kMostClients, n) && (o.maxClients = std::uint32_t(n), true);
         }},
        {"--idle-timeout",
         [&o](const char* v) {
             return ParseReal(v, 0, kLongestIdleTimeout, o.idleTimeoutSeconds) &&
                    o.idleTimeoutSeconds > 0;
         }},
        {"--seed",
         [&o](const char* v) {
             return ParseUnsigned(v, std::numeric_limits<std::uint64_t>::max(), o.seed);
         }},
        {"--lose", [&o](const char* v) { return ParseReal(v, 0, 1, o.faults.lose); }},
        {"--duplicate", [&o](const char* v) { return ParseReal(v, 0, 1, o.faults.duplicate); }},
        {"--stall-every",
         [&o](const char* v) {
             return ParseUnsigned(v, std::numeric_limits<std::uint32_t>::max(),
                                  o.faults.stallEvery) &&
                    o.faults.stallEvery > 0;
         }},
        {"--stall-for",
         [this](const char* v) {
             std::uint64_t ms = 0;
             m_bStallForGiven = true;
             return ParseUnsigned(v, kLongestStallMs, ms) &&
                    (m_options.faults.stallForMs = std::uint32_t(ms), true);
         }},
        {"--overlong-after",
         [&o](const char* v) {
             std::uint64_t n = 0;
             if (!ParseUnsigned(v, std::numeric_limits<std::uint32_t>::max(), n) || n == 0)
                 return false;
             o.faults.overlongAfter = n;
             return true;
         }},
        {"--fault-log", [&o](const char* v) { return *v != '\0' && (o.faultLogPath = v, true); }},
    };
}

ParseResult CParser::Parse(int argc, const char* const* argv) {
    const auto switches = Switches();
    const auto valueOptions = ValueOptions();
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h")
            return ParseResult::Help;
        if (name == "--version")
            return ParseResult::Version;
        if (const auto s = switches.find(name); s != switches.end()) {
            s->second(nullptr);
            continue;
        }
        const auto v = valueOptions.find(name);
        if (v == valueOptions.end()) {
            Fail("unknown option " + name);
            return ParseResult::UsageError;
        }
        if (i + 1 == argc) {
            Fail(name + " needs a value");
            return ParseResult::UsageError;
        }
        const char* value = argv[++i];
        if (!v->second(value)) {
            Fail("bad value for " + name + ": \"" + value + "\"; it takes " + ValueTaken(name));
            return ParseResult::UsageError;
        }
    }
    return Check() ? ParseResult::Run : ParseResult::UsageError;
}

bool CParser::Check() {
    if (m_options.mediaPath.empty())
        return Fail("--media FILE is required");
    if (m_bStallForGiven && m_options.faults.stallEvery == 0)
        return Fail("--stall-for needs --stall-every");
    if (m_options.refuseAll && m_options.ignoreRegister)
        return Fail("--refuse-all and --ignore-register exclude each other");
    return true;
}

} // namespace

ParseResult ParseCommandLine(int argc, const char* const* argv, ServerOptions& options,
                             std::string& error) {
    return CParser(options, error).Parse(argc, argv);
}

const char* UsageText() {
    return "usage: lux5server --media FILE [--listen HOST:PORT] [--fast] [--loop]\n"
           "         [--max-clients N] [--idle-timeout S] [--seed N] [--lose R] [--duplicate R]\n"
           "         [--stall-every N] [--stall-for MS] [--overlong-after N] [--refuse-all]\n"
           "         [--ignore-register] [--fault-log FILE] [--stop-and-wait]\n"
           "\n"
           "Serves the MPEG-4 Part 2 video and GSM 6.10 (Microsoft) audio of a media file to\n"
           "every luX5NetSource filter that registers, over UDP. scripts/make_clip.sh makes\n"
           "such a file.\n"
           "\n"
           "  --media FILE        the file to serve (required)\n"
           "  --listen HOST:PORT  where to listen: an IPv4 address (127.0.0.1:9001) or an\n"
           "                      IPv6 one in brackets ([::1]:9001), never a name; port 0\n"
           "                      takes a free one (default 127.0.0.1:9001)\n"
           "  --fast              send each frame as soon as the filter asks for it\n"
           "                      (default: live, at the frames' own times)\n"
           "  --loop              start the file again at its end, for ever (default: once)\n"
           "  --max-clients N     filters served at once; one more is refused (default 16)\n"
           "  --idle-timeout S    forget a filter that has asked for nothing for S seconds\n"
           "                      (default 10)\n"
           "  --stop-and-wait     offer only the one-datagram-per-request exchange, never the\n"
           "                      pipelined one (default: offer both)\n"
           "  --help, -h          this text\n"
           "  --version           the version, and nothing else\n"
           "\n"
           "Faults, for tests (default: none):\n"
           "  --seed N            the seed of the random decisions (losses, duplicates, each\n"
           "                      filter's token): the same seed makes the same ones again\n"
           "                      (default 1)\n"
           "  --lose R            leave out each data datagram with probability R (0 to 1)\n"
           "  --duplicate R       send each data datagram twice with probability R (0 to 1)\n"
           "  --stall-every N     stop sending to a filter after every N data datagrams\n"
           "  --stall-for MS      how long a stall lasts, in ms; needs --stall-every\n"
           "                      (default 0: for good)\n"
           "  --overlong-after N  after N data datagrams, send one datagram longer than the\n"
           "                      filter's 4096-byte buffer, once per filter\n"
           "  --refuse-all        refuse every registration\n"
           "  --ignore-register   answer no registration; excludes --refuse-all\n"
           "  --fault-log FILE    one line per fault made, into FILE (default: no log)\n"
           "\n"
           "Exit codes: 0 stopped by SIGINT or SIGTERM, after a summary; 1 the file cannot\n"
           "be served or the address not listened on; 2 usage error.\n";
}
