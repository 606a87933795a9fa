#include "net/address/server_address.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "net/address/find_string.h"
#include "net/address/ipv6_text.h"

#ifdef _WIN32
#include "net/address/load_address.h"
#include "tests/support/com_checks.h"
#else
#include <arpa/inet.h>
#endif

namespace {

// Runs first: host and port are the process's, and nothing loaded one yet.
TEST(ServerAddress, FreshProcessKeepsPort9001ForAnAddressWithoutOne) {
    EXPECT_EQ(9001, CurrentServerAddress().lPort);
    ASSERT_EQ(AddressLoad::Taken, LoadServerAddress("LUX5://server"));
    EXPECT_STREQ("server", CurrentServerAddress().szHost);
    EXPECT_EQ(9001, CurrentServerAddress().lPort);
}

struct FindCase {
    const char* needle;
    const char* text;
    std::int32_t expected;
};

class FindStringCases : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindStringCases, GivesIndexOrMissReason) {
    EXPECT_EQ(GetParam().expected, FindString(GetParam().needle, GetParam().text))
        << '"' << GetParam().needle << "\" in \"" << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(Table, FindStringCases,
                         ::testing::Values(FindCase{":", "abc", -2}, FindCase{"xy", "abc", -1},
                                           FindCase{"bc", "abc", 1}, FindCase{":", "", -2},
                                           FindCase{"xy", "", -2}, FindCase{"", "abc", 0},
                                           FindCase{"", "", -2}, FindCase{"abc", "abc", 0},
                                           FindCase{"abcd", "abc", -1}, FindCase{"c", "abc", 2},
                                           FindCase{"B", "abc", -2}, FindCase{":", "a:1:2", 1},
                                           FindCase{"bc", "abcbc", 1}));

// Each case starts from host "seed" and port 1234.
struct AddressCase {
    const char* what;
    std::string name;
    AddressLoad result;
    const char* host;
    std::int32_t port;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.what;
}

class ServerAddressCases : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServerAddressCases, SplitsHostAndPortOrChangesNothing) {
    ASSERT_EQ(AddressLoad::Taken, LoadServerAddress("LUX5://seed:1234"));
    const AddressCase& c = GetParam();
    EXPECT_EQ(c.result, LoadServerAddress(c.name.c_str()));
    ServerAddress address = CurrentServerAddress();
    EXPECT_STREQ(c.host, address.szHost);
    EXPECT_EQ(c.port, address.lPort);
}

const std::string k31(31, 'h');
const std::string k32(32, 'h');
// The longest name DNS carries, and one more.
const std::string k253(253, 'h');
const std::string k254(254, 'h');
// IPv6 addresses with zones, of 253 and 254 characters, as brackets take them.
const std::string kV6Of253 = "fe80::1%" + std::string(245, 'z');
const std::string kV6Of254 = "fe80::1%" + std::string(246, 'z');

INSTANTIATE_TEST_SUITE_P(
    Table, ServerAddressCases,
    ::testing::Values(
        AddressCase{"SchemeInAnyCase", "lux5://10.0.0.5:7000", AddressLoad::Taken, "10.0.0.5",
                    7000},
        AddressCase{"NoPortKeepsThePort", "LUX5://server", AddressLoad::Taken, "server", 1234},
        AddressCase{"EmptyPortIsZero", "LUX5://server:", AddressLoad::Taken, "server", 0},
        AddressCase{"PortStopsAtANonDigit", "LUX5://server:80abc", AddressLoad::Taken, "server",
                    80},
        AddressCase{"EmptyHost", "LUX5://:7000", AddressLoad::Taken, "", 7000},
        AddressCase{"BareScheme", "LUX5://", AddressLoad::Taken, "", 1234},
        AddressCase{"SplitAtTheFirstColon", "LUX5://a:1:2", AddressLoad::Taken, "a", 1},
        AddressCase{"PortWithSpaceAndSign", "LuX5://h: -42", AddressLoad::Taken, "h", -42},
        AddressCase{"PortWithPlusAndPath", "LUX5://h:\t+8080/x", AddressLoad::Taken, "h", 8080},
        AddressCase{"PathStaysInTheHost", "LUX5://host/path", AddressLoad::Taken, "host/path",
                    1234},
        AddressCase{"PortBeyond32Bits", "LUX5://h:99999999999", AddressLoad::Taken, "h",
                    2147483647},
        AddressCase{"PortBelow32Bits", "LUX5://h:-99999999999", AddressLoad::Taken, "h",
                    -2147483647 - 1},
        AddressCase{"PortAbove16Bits", "LUX5://h:70000", AddressLoad::Taken, "h", 70000},
        AddressCase{"HostOf31Characters", "LUX5://" + k31 + ":5", AddressLoad::Taken, k31.c_str(),
                    5},
        AddressCase{"HostOf32Characters", "LUX5://" + k32 + ":5", AddressLoad::Taken, k32.c_str(),
                    5},
        AddressCase{"HostOf253Characters", "LUX5://" + k253 + ":5", AddressLoad::Taken,
                    k253.c_str(), 5},
        AddressCase{"HostOf254Characters", "LUX5://" + k254 + ":5", AddressLoad::HostTooLong,
                    "seed", 1234},
        AddressCase{"LongHostWithoutPort", "LUX5://" + k254, AddressLoad::HostTooLong, "seed",
                    1234},
        // Brackets begin the host only right after the scheme.
        AddressCase{"BracketAfterTheStart", "LUX5://a[::1]:5", AddressLoad::Taken, "a[", 0},
        AddressCase{"UnbracketedIPv6SplitsAtItsFirstColon", "LUX5://::1", AddressLoad::Taken, "",
                    0},
        AddressCase{"BracketInThePort", "LUX5://h:[::1]", AddressLoad::Taken, "h", 0},
        // IPv6 in brackets: the colons inside are the address's.
        AddressCase{"IPv6InBrackets", "LUX5://[::1]:9001", AddressLoad::Taken, "::1", 9001},
        AddressCase{"IPv6InBracketsKeepsThePort", "lux5://[::1]", AddressLoad::Taken, "::1", 1234},
        AddressCase{"IPv6InBracketsEmptyPort", "LUX5://[2001:db8::7]:", AddressLoad::Taken,
                    "2001:db8::7", 0},
        AddressCase{"IPv6InBracketsPortAsAtoiReadsIt", "LUX5://[fe80::1%4]: +80abc:2",
                    AddressLoad::Taken, "fe80::1%4", 80},
        AddressCase{"IPv6WithIPv4Tail", "LUX5://[::ffff:10.0.0.5]:7000", AddressLoad::Taken,
                    "::ffff:10.0.0.5", 7000},
        AddressCase{"IPv6Of253Characters", "LUX5://[" + kV6Of253 + "]:6", AddressLoad::Taken,
                    kV6Of253.c_str(), 6},
        AddressCase{"IPv6Of254Characters", "LUX5://[" + kV6Of254 + "]:6", AddressLoad::HostTooLong,
                    "seed", 1234},
        AddressCase{"BracketNotClosed", "LUX5://[::1:9001", AddressLoad::BadBrackets, "seed", 1234},
        AddressCase{"OpeningBracketAlone", "LUX5://[", AddressLoad::BadBrackets, "seed", 1234},
        AddressCase{"TextAfterTheBracket", "LUX5://[::1]x:5", AddressLoad::BadBrackets, "seed",
                    1234},
        AddressCase{"PathAfterTheBracket", "LUX5://[::1]/p", AddressLoad::BadBrackets, "seed",
                    1234},
        AddressCase{"EmptyBrackets", "LUX5://[]:5", AddressLoad::BadBrackets, "seed", 1234},
        AddressCase{"NameInBrackets", "LUX5://[server]:5", AddressLoad::BadBrackets, "seed", 1234},
        AddressCase{"SchemeMissingASlash", "LUX5:/x", AddressLoad::NoScheme, "seed", 1234},
        AddressCase{"OtherScheme", "abc://x", AddressLoad::NoScheme, "seed", 1234},
        AddressCase{"ShorterThanTheScheme", "LUX", AddressLoad::NoScheme, "seed", 1234},
        AddressCase{"Empty", "", AddressLoad::NoScheme, "seed", 1234}),
    [](const auto& test) { return std::string(test.param.what); });

// The host inside brackets must be an IPv6 address as inet_pton reads one,
// possibly with a zone; each case starts from host "seed" and port 1234.
struct BracketCase {
    const char* what;
    const char* inside;
    bool bTaken;
};

void PrintTo(const BracketCase& c, std::ostream* os) {
    *os << c.what << " [" << c.inside << "]";
}

class BracketedHostCases : public ::testing::TestWithParam<BracketCase> {};

TEST_P(BracketedHostCases, AreTakenOnlyWhenTheyAreAnIPv6Address) {
    ASSERT_EQ(AddressLoad::Taken, LoadServerAddress("LUX5://seed:1234"));
    const BracketCase& c = GetParam();
    const std::string name = std::string("LUX5://[") + c.inside + "]:77";
    EXPECT_EQ(c.bTaken ? AddressLoad::Taken : AddressLoad::BadBrackets,
              LoadServerAddress(name.c_str()));
    const ServerAddress address = CurrentServerAddress();
    EXPECT_STREQ(c.bTaken ? c.inside : "seed", address.szHost);
    EXPECT_EQ(c.bTaken ? 77 : 1234, address.lPort);
#ifndef _WIN32
    // Without a zone, the system's own reading agrees.
    if (!std::strchr(c.inside, '%')) {
        in6_addr parsed{};
        EXPECT_EQ(c.bTaken, inet_pton(AF_INET6, c.inside, &parsed) == 1);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Table, BracketedHostCases,
    ::testing::Values(
        BracketCase{"Unspecified", "::", true}, BracketCase{"Loopback", "::1", true},
        BracketCase{"ElisionLast", "1::", true},
        BracketCase{"EightGroups", "1:2:3:4:5:6:7:8", true},
        BracketCase{"FourDigitsInEitherCase", "ABCD:ef01:2345:6789:abcd:EF01:0000:0789", true},
        BracketCase{"Documentation", "2001:db8::7", true},
        BracketCase{"ElisionOfOneGroupLast", "1:2:3:4:5:6:7::", true},
        BracketCase{"ElisionOfOneGroupFirst", "::2:3:4:5:6:7:8", true},
        BracketCase{"IPv4Mapped", "::ffff:10.0.0.5", true},
        BracketCase{"IPv4Compatible", "::10.0.0.5", true},
        BracketCase{"IPv4AfterSixGroups", "1:2:3:4:5:6:255.255.255.255", true},
        BracketCase{"IPv4Translated", "64:ff9b::0.0.0.0", true},
        BracketCase{"ZoneNumber", "fe80::1%4", true}, BracketCase{"ZoneName", "fe80::1%eth0", true},
        BracketCase{"ZoneOfUnreservedCharacters", "fe80::1%en0.1_a-b~", true},
        BracketCase{"ZoneAfterIPv4", "::ffff:10.0.0.5%2", true},
        BracketCase{"NineGroups", "1:2:3:4:5:6:7:8:9", false},
        BracketCase{"SpacesAround", " ::1 ", false}, BracketCase{"SpaceAfter", "::1 ", false},
        BracketCase{"SevenGroups", "1:2:3:4:5:6:7", false},
        BracketCase{"EightGroupsAndElision", "1:2:3:4:5:6:7:8::", false},
        BracketCase{"ElisionAndEightGroups", "::1:2:3:4:5:6:7:8", false},
        BracketCase{"TwoElisions", "1::2::3", false}, BracketCase{"ThreeColons", ":::", false},
        BracketCase{"ThreeColonsInside", "1:::2", false},
        BracketCase{"SingleColonFirst", ":1::", false},
        BracketCase{"SingleColonLast", "1::2:", false}, BracketCase{"FiveDigits", "12345::", false},
        BracketCase{"NoHexDigit", "g::1", false}, BracketCase{"IPv4Alone", "10.0.0.5", false},
        BracketCase{"IPv4OfThreeParts", "::1.2.3", false},
        BracketCase{"IPv4OfFiveParts", "::1.2.3.4.5", false},
        BracketCase{"IPv4PartOver255", "::1.2.3.256", false},
        BracketCase{"IPv4PartWithLeadingZero", "::01.2.3.4", false},
        BracketCase{"IPv4PartOfManyDigits", "::1.2.3.99999999999", false},
        BracketCase{"IPv4NotLast", "::1.2.3.4:5", false},
        BracketCase{"IPv4AfterSevenGroups", "1:2:3:4:5:6:7:1.2.3.4", false},
        BracketCase{"HexInIPv4", "::ffff:a.2.3.4", false},
        BracketCase{"EmptyZone", "fe80::1%", false},
        BracketCase{"ZoneWithASpace", "fe80::1%a b", false},
        BracketCase{"TwoZones", "fe80::1%4%5", false}, BracketCase{"ZoneAlone", "%4", false},
        BracketCase{"ZoneOnNoAddress", "fe80::1::%4", false}),
    [](const auto& test) { return std::string(test.param.what); });

#ifndef _WIN32
// Texts made of the pieces IPv6 addresses are made of, in every order the
// seed gives: the check reads each as the system's inet_pton does.
TEST(IPv6Text, ReadsAsTheSystemsInetPton) {
    const char* const pieces[] = {"0", "1", "ff",      "FFFF", "12345", "g",  ":", "::",
                                  ":", ".", "1.2.3.4", "255",  "256",   "01", " "};
    const std::size_t count = sizeof pieces / sizeof pieces[0];
    std::mt19937 random(21);
    int taken = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        for (auto n = std::uint32_t(random() % 12); n > 0; --n)
            text += pieces[random() % count];
        in6_addr parsed{};
        const bool bSystem = inet_pton(AF_INET6, text.c_str(), &parsed) == 1;
        ASSERT_EQ(bSystem, IsIPv6Text(text.data(), text.size())) << '"' << text << '"';
        taken += bSystem;
    }
    EXPECT_GT(taken, 1000) << "too few addresses among the texts to say anything";
}
#endif

TEST(ServerAddress, SecondLoadReplacesHostAndPort) {
    ASSERT_EQ(AddressLoad::Taken, LoadServerAddress("LUX5://first:1"));
    ASSERT_EQ(AddressLoad::Taken, LoadServerAddress("LUX5://second:2"));
    EXPECT_STREQ("second", CurrentServerAddress().szHost);
    EXPECT_EQ(2, CurrentServerAddress().lPort);
}

// A reader that starts up while loads run sees host and port of one load.
TEST(ServerAddress, ReaderNeverSeesHalfOfALoad) {
    const std::string longHost = "LUX5://" + k253 + ":1111";
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        while (!stop) {
            LoadServerAddress(longHost.c_str());
            LoadServerAddress("LUX5://b:2222");
        }
    });
    int mixed = 0;
    for (int i = 0; i < 20000; ++i) {
        ServerAddress address = CurrentServerAddress();
        bool first = address.lPort == 1111 && k253 == address.szHost;
        bool second = address.lPort == 2222 && std::strcmp(address.szHost, "b") == 0;
        bool seed = address.lPort != 1111 && address.lPort != 2222; // before the first load
        if (!first && !second && !seed)
            ++mixed;
    }
    stop = true;
    loader.join();
    EXPECT_EQ(0, mixed);
}

#ifdef _WIN32

struct WideCase {
    const char* what;
    std::wstring name;
    HRESULT result;
    const char* host;
    std::int32_t port;
};

void PrintTo(const WideCase& c, std::ostream* os) {
    *os << c.what << ", " << testing_support::HResultText(c.result);
}

class LoadServerAddressW_Cases : public ::testing::TestWithParam<WideCase> {};

TEST_P(LoadServerAddressW_Cases, ConvertsThenSplitsOrChangesNothing) {
    ASSERT_HR(S_OK, LoadServerAddressW(L"LUX5://seed:1234"));
    const WideCase& c = GetParam();
    EXPECT_HR(c.result, LoadServerAddressW(c.name.c_str()));
    EXPECT_STREQ(c.host, CurrentServerAddress().szHost);
    EXPECT_EQ(c.port, CurrentServerAddress().lPort);
}

// 511 characters fill the 512-byte ANSI buffer with the terminator; one more
// does not fit.
const std::wstring kFits = L"LUX5://h:77" + std::wstring(511 - 11, L'x');
// The longest host with a port: more than the 260 characters of a path.
const std::wstring kHost253 = L"LUX5://" + std::wstring(253, L'h') + L":65535";
const std::wstring kTooLong = kFits + L"x";

INSTANTIATE_TEST_SUITE_P(
    Table, LoadServerAddressW_Cases,
    ::testing::Values(WideCase{"Taken", L"lux5://10.0.0.5:7000", S_OK, "10.0.0.5", 7000},
                      WideCase{"NoScheme", L"abc://x", E_FAIL, "seed", 1234},
                      WideCase{"NameOf511Characters", kFits, S_OK, "h", 77},
                      WideCase{"NameOf512Characters", kTooLong, E_INVALIDARG, "seed", 1234},
                      WideCase{"HostOf253CharactersWithPort", kHost253, S_OK, k253.c_str(), 65535},
                      WideCase{"HostTooLong", L"LUX5://" + std::wstring(254, L'h'), E_INVALIDARG,
                               "seed", 1234},
                      WideCase{"IPv6", L"LUX5://[::1]:9001", S_OK, "::1", 9001},
                      WideCase{"BadBrackets", L"LUX5://[::1]x", E_INVALIDARG, "seed", 1234}),
    [](const auto& test) { return std::string(test.param.what); });

TEST(LoadServerAddressW, NullNameIsAPointerError) {
    ASSERT_HR(S_OK, LoadServerAddressW(L"LUX5://seed:1234"));
    EXPECT_HR(E_POINTER, LoadServerAddressW(nullptr));
    EXPECT_STREQ("seed", CurrentServerAddress().szHost);
}

#endif

} // namespace
