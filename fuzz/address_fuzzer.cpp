// Loads the input as an address, as it stands and behind the scheme, and
// checks the stored host and port against what the text says.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "net/server_address.h"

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

void CheckLoad(const char* name) {
    const ServerAddress before = CurrentServerAddress();
    const AddressLoad result = LoadServerAddress(name);
    const ServerAddress after = CurrentServerAddress();
    Require(std::memchr(after.szHost, '\0', sizeof after.szHost) != nullptr, "host terminated");

    if (strncasecmp(name, kScheme, kSchemeLength) != 0) {
        Require(result == AddressLoad::NoScheme, "no scheme, no load");
    } else {
        const char* rest = name + kSchemeLength;
        const char* colon = std::strchr(rest, ':');
        const std::size_t hostLength = colon ? std::size_t(colon - rest) : std::strlen(rest);
        if (hostLength >= kServerHostSize) {
            Require(result == AddressLoad::HostTooLong, "host over 31 characters refused");
        } else {
            Require(result == AddressLoad::Taken, "address with a scheme and a short host taken");
            Require(std::strlen(after.szHost) == hostLength &&
                        std::memcmp(after.szHost, rest, hostLength) == 0,
                    "host is the text up to the first colon");
            const std::int32_t port = colon ? ExpectedPort(colon + 1) : before.lPort;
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
