#include "net/address/server_address.h"

#include <cstring>
#include <mutex>

#include "net/address/find_string.h"
#include "net/address/ipv6_text.h"

namespace {

constexpr char kScheme[] = "LUX5://";
constexpr std::size_t kSchemeLength = sizeof kScheme - 1;

// Host and port are written and read together under this lock, so that a
// receiver starting up while a load runs sees one whole address.
std::mutex g_serverAddressLock;
char g_serverHost[kServerHostSize] = "127.0.0.1"; // compiled-in default host
std::int32_t g_serverPort = kDefaultServerPort;

bool HasScheme(const char* name) {
    for (std::size_t i = 0; i < kSchemeLength; ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != kScheme[i]) // also stops at the terminator of a short name
            return false;
    }
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The number at text as the C library's atoi reads it: leading white space,
// an optional sign, digits up to the first non-digit, 0 without digits.
// Values beyond 32 bits stay at the limit, as the platform's atoi does.
std::int32_t ReadPort(const char* text) {
    while (IsSpace(*text))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > std::int64_t(INT32_MAX) + 1)
            value = std::int64_t(INT32_MAX) + 1;
    }
    if (negative)
        return std::int32_t(-value);
    return value > INT32_MAX ? INT32_MAX : std::int32_t(value);
}

// Where the host of an address lies and what follows it.
struct HostPart {
    const char* host;
    std::size_t length;
    const char* port; // the text after the host's colon; null without one
};

// host:port, split at the first colon.
AddressLoad SplitPlain(const char* rest, HostPart& part) {
    const std::int32_t colon = FindString(":", rest);
    part.host = rest;
    part.length = colon >= 0 ? std::size_t(colon) : std::strlen(rest);
    part.port = colon >= 0 ? rest + colon + 1 : nullptr;
    return part.length < kServerHostSize ? AddressLoad::Taken : AddressLoad::HostTooLong;
}

// A zone names the interface of a link-local address, as the system's
// resolver takes it: its number or its name, in the characters URLs leave
// as they are.
bool IsZone(const char* zone, std::size_t length) {
    if (length == 0)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = zone[i];
        const bool bUnreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                 (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                 c == '~';
        if (!bUnreserved)
            return false;
    }
    return true;
}

// An IPv6 address, with or without a zone after '%'.
bool IsIPv6Host(const char* host, std::size_t length) {
    const char* percent = static_cast<const char*>(std::memchr(host, '%', length));
    if (!percent)
        return IsIPv6Text(host, length);
    const std::size_t address = std::size_t(percent - host);
    return IsIPv6Text(host, address) && IsZone(percent + 1, length - address - 1);
}

// [address]:port, as URLs write IPv6 addresses: the colons inside the
// brackets belong to the address.
AddressLoad SplitBracketed(const char* rest, HostPart& part) {
    const char* inside = rest + 1;
    const std::int32_t close = FindString("]", inside);
    if (close < 0)
        return AddressLoad::BadBrackets;
    const char* after = inside + close + 1;
    if (*after != '\0' && *after != ':')
        return AddressLoad::BadBrackets;
    part.host = inside;
    part.length = std::size_t(close);
    part.port = *after == ':' ? after + 1 : nullptr;
    if (!IsIPv6Host(inside, part.length))
        return AddressLoad::BadBrackets;
    return part.length < kServerHostSize ? AddressLoad::Taken : AddressLoad::HostTooLong;
}

} // namespace

AddressLoad LoadServerAddress(const char* ansiName) {
    if (!HasScheme(ansiName))
        return AddressLoad::NoScheme;
    const char* rest = ansiName + kSchemeLength;
    HostPart part{};
    const AddressLoad split = *rest == '[' ? SplitBracketed(rest, part) : SplitPlain(rest, part);
    if (split != AddressLoad::Taken)
        return split;

    std::lock_guard<std::mutex> lock(g_serverAddressLock);
    std::memcpy(g_serverHost, part.host, part.length);
    g_serverHost[part.length] = '\0';
    if (part.port)
        g_serverPort = ReadPort(part.port);
    return AddressLoad::Taken;
}

ServerAddress CurrentServerAddress() {
    ServerAddress address{};
    std::lock_guard<std::mutex> lock(g_serverAddressLock);
    std::memcpy(address.szHost, g_serverHost, sizeof address.szHost);
    address.lPort = g_serverPort;
    return address;
}
