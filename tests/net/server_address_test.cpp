#include "net/server_address.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "net/find_string.h"

#ifdef _WIN32
#include "net/load_address.h"
#include "tests/support/com_checks.h"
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
// IPv6 addresses of 253 and 254 characters, as brackets take them.
const std::string kV6Of253 = "::" + std::string(251, '1');
const std::string kV6Of254 = "::" + std::string(252, '1');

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
    [](const auto& info) { return std::string(info.param.what); });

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
    [](const auto& info) { return std::string(info.param.what); });

TEST(LoadServerAddressW, NullNameIsAPointerError) {
    ASSERT_HR(S_OK, LoadServerAddressW(L"LUX5://seed:1234"));
    EXPECT_HR(E_POINTER, LoadServerAddressW(nullptr));
    EXPECT_STREQ("seed", CurrentServerAddress().szHost);
}

#endif

} // namespace
