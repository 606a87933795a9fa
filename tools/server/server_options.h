#pragma once

// What the command line sets, and its parser.

#include <cstdint>
#include <optional>
#include <string>

struct FaultOptions {
    double lose = 0;              // probability that a data datagram is lost
    double duplicate = 0;         // probability that a data datagram is sent twice
    std::uint64_t stallEvery = 0; // 0: no stalls
    std::uint32_t stallForMs = 0; // 0: a stall lasts for good
    std::optional<std::uint64_t> overlongAfter;
};

struct ServerOptions {
    std::string mediaPath;
    std::string listenHost = "127.0.0.1"; // an IPv4 or IPv6 address, never resolved
    std::uint16_t port = 9001;            // 0 takes a free one
    bool fast = false;
    bool loop = false;
    std::uint32_t maxClients = 16;
    double idleTimeoutSeconds = 10;
    std::uint64_t seed = 1;
    FaultOptions faults;
    bool refuseAll = false;
    bool ignoreRegister = false;
    bool stopAndWait = false;          // offers no pipelined exchange
    std::uint16_t largestWindow = 512; // datagrams a pipelined client may have in flight
    std::string faultLogPath;          // empty: no fault log
};

enum class ParseResult { Run, Help, Version, UsageError };

// Fills options from argv; on a usage error, error says what was wrong.
ParseResult ParseCommandLine(int argc, const char* const* argv, ServerOptions& options,
                             std::string& error);

const char* UsageText();
