// A name lookup's thread and Winsock, in a program that never starts Winsock
// itself: the thread has its own, also once its waiter gave up and ended, as
// a receiver that is stopped does, and cleans it up when the lookup ends.

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "net/lookup/name_lookup.h"
#include "net/lookup/system_addresses.h"

namespace {

// Whether Winsock is started in this process: a socket call fails with
// WSANOTINITIALISED before.
bool WinsockWorks() {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return false;
    closesocket(s);
    return true;
}

// Holds the lookup until released, then looks whether Winsock works on the
// lookup's thread, and finds 127.0.0.1.
struct ProbingResolver {
    static inline HANDLE hRelease = nullptr;
    static inline std::atomic<int> winsockOnItsThread{-1};

    static bool Resolve(const char*, HostAddress* pAddress) {
        WaitForSingleObject(hRelease, 10000);
        winsockOnItsThread = WinsockWorks() ? 1 : 0;
        return DottedAddress("127.0.0.1", pAddress);
    }
};

TEST(NameLookup, ALookupGivenUpOnHasWinsockUntilItEndsAndCleansItUp) {
    ASSERT_FALSE(WinsockWorks()) << "something started Winsock before the test";
    ProbingResolver::hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(ProbingResolver::hRelease);
    SetHostResolver(&ProbingResolver::Resolve);

    HostAddress address{};
    const auto giveUp = [](void*) { return true; };
    EXPECT_EQ(LookupResult::GaveUp, LookUpHost("held.invalid", &address, giveUp, nullptr));
    EXPECT_EQ(1, LookupsUnderWay());
    SetEvent(ProbingResolver::hRelease);
    for (int polls = 0; LookupsUnderWay() != 0 && polls < 500; ++polls)
        Sleep(10);
    EXPECT_EQ(0, LookupsUnderWay());
    EXPECT_EQ(1, ProbingResolver::winsockOnItsThread.load());
    EXPECT_FALSE(WinsockWorks()) << "the lookup's Winsock was not cleaned up";

    SetHostResolver(nullptr);
    CloseHandle(ProbingResolver::hRelease);
}

} // namespace
