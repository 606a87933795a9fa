// Loads the input as an address, as it stands and behind the scheme, and
// checks the stored host and port against what the text says.

#include <arpa/inet.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "net/address/server_address.h"

namespace {

constexpr char kScheme[] = "LUX5://";
constexpr std::size_t kSchemeLength = sizeof kScheme - 1;

// The port as atoi reads it, held to 32 bits.
std::int32_t ExpectedPort(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return std::int32_t(value);
}

// An IPv6 address as the system's inet_pton reads it, with or without a
// zone of URL-unreserved characters after '%'.
bool IsIPv6Host(const std::string& host) {
    const std::size_t percent = host.find('%');
    const std::string address = host.substr(0, percent);
    in6_addr parsed{};
    if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1)
        return false;
    if (percent == std::string::npos)
        return true;
    const std::string zone = host.substr(percent + 1);
    return !zone.empty() &&
           zone.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  "0123456789-._~") == std::string::npos;
}

// What the text says of its host: where it lies, the text after its colon
// (null without one), and whether a load takes it.
struct ExpectedHost {
    const char* host = nullptr;
    std::size_t length = 0;
    const char* port = nullptr;
    AddressLoad result = AddressLoad::Taken;
};

ExpectedHost Expect(const char* rest) {
    ExpectedHost e;
    if (*rest != '[') {
        const char* colon = std::strchr(rest, ':');
        e.host = rest;
        e.length = colon ? std::size_t(colon - rest) : std::strlen(rest);
        e.port = colon ? colon + 1 : nullptr;
    } else {
        const char* close = std::strchr(rest, ']');
        if (!close || (close[1] != '\0' && close[1] != ':'))
            return {nullptr, 0, nullptr, AddressLoad::BadBrackets};
        e.host = rest + 1;
        e.length = std::size_t(close - e.host);
        e.port = close[1] == ':' ? close + 2 : nullptr;
        if (!IsIPv6Host(std::string(e.host, e.length)))
            return {nullptr, 0, nullptr, AddressLoad::BadBrackets};
    }
    if (e.length > 253)
        e.result = AddressLoad::HostTooLong;
    return e;
}

void CheckLoad(const char* name) {
    const ServerAddress before = CurrentServerAddress();
    const AddressLoad result = LoadServerAddress(name);
    const ServerAddress after = CurrentServerAddress();
    Require(std::memchr(after.szHost, '\0', sizeof after.szHost) != nullptr, "host terminated");

    if (strncasecmp(name, kScheme, kSchemeLength) != 0) {
        Require(result == AddressLoad::NoScheme, "no scheme, no load");
    } else {
        const ExpectedHost e = Expect(name + kSchemeLength);
        Require(result == e.result, "taken, or refused for the host's length or brackets");
        if (e.result == AddressLoad::Taken) {
            Require(std::strlen(after.szHost) == e.length &&
                        std::memcmp(after.szHost, e.host, e.length) == 0,
                    "host is the text up to the first colon, or inside the brackets");
            const std::int32_t port = e.port ? ExpectedPort(e.port) : before.lPort;
            Require(after.lPort == port, "port as atoi reads it, kept without a colon");
            return;
        }
    }
    Require(std::strcmp(after.szHost, before.szHost) == 0 && after.lPort == before.lPort,
            "a refused load changes nothing");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly sized copies, terminated after the input, so that reading past
    // the terminator shows; a zero byte inside ends the text early.
    std::vector<char> plain(data, data + size);
    plain.push_back('\0');
    CheckLoad(plain.data());

    std::vector<char> schemed(kScheme, kScheme + kSchemeLength);
    schemed.insert(schemed.end(), data, data + size);
    schemed.push_back('\0');
    CheckLoad(schemed.data());
    return 0;
}
