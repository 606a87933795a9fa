#pragma once

// What the ring tests share: byte patterns, a second raw view of a ring's
// shared area, and running one ring operation on a thread of its own.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "queue/named_objects.h"
#include "queue/shared_ring.h"

namespace ring_testing {

using namespace std::chrono_literals;

// n bytes that tell entries apart by their seed.
inline std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = std::uint8_t(seed * 131u + i * 7u + (i >> 8));
    return bytes;
}

// The shared area of a ring as another process would see it: a mapping of
// the same name, through which a test reads or scribbles the header.
class CRawView {
  public:
    explicit CRawView(const char* name) { m_mapping.Open(name); }
    bool Valid() const { return m_mapping.View() != nullptr; }
    SharedRingHeader& Header() { return *static_cast<SharedRingHeader*>(m_mapping.View()); }

  private:
    CNamedMapping m_mapping;
};

// A ring operation on a thread of its own, so that a test can see whether it
// waits. It gets a give-up flag, which Get, GetRecord, Skip and Reset take.
// Should the test end while the operation still waits, failing or not, the
// destructor ends the wait: with the flag, or else by closing the ring. A
// failing test then fails in seconds and the tests after it run; only a
// ring that ignores its close as well ends the program, at once.
class CBackground {
  public:
    template <typename Operation>
    CBackground(CSharedRing& ring, Operation operation)
        : m_ring(ring), m_future(std::async(std::launch::async, [this, operation] {
              return std::int32_t(operation(&m_bGiveUp));
          })) {}
    ~CBackground() {
        if (!m_future.valid() || m_future.wait_for(0s) == std::future_status::ready)
            return;
        m_bGiveUp.store(true);
        if (m_future.wait_for(1s) == std::future_status::ready)
            return;
        m_ring.Close();
        if (m_future.wait_for(5s) == std::future_status::ready)
            return;
        std::fprintf(stderr, "a ring operation ignores both its give-up flag and the close\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    void GiveUp() { m_bGiveUp.store(true); }
    bool StillWaiting() { return m_future.wait_for(150ms) == std::future_status::timeout; }
    bool Finishes() { return m_future.wait_for(5s) == std::future_status::ready; }
    // A closing ring ends its waits within a poll interval or two (about
    // 20 ms); a second leaves room for a loaded machine under Wine.
    bool EndsSoonAfterClose() { return m_future.wait_for(1s) == std::future_status::ready; }
    // Once it finished.
    std::int32_t Result() { return m_future.get(); }

  private:
    CSharedRing& m_ring;
    std::atomic<bool> m_bGiveUp{false};
    std::future<std::int32_t> m_future;
};

// Ends what a test still waits for in its own thread once it has run for far
// too long: sets the give-up flag, which the test hands its gets, and closes
// the ring, which ends its puts. A test of code that waits where it should
// not then fails in seconds instead of hanging the program.
class CWatchdog {
  public:
    explicit CWatchdog(CSharedRing& ring) : m_thread([this, &ring] { Watch(ring); }) {}
    ~CWatchdog() {
        m_bDone.store(true);
        m_thread.join();
    }
    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;

    const std::atomic<bool>* GiveUp() const { return &m_bGiveUp; }

  private:
    static constexpr auto kLimit = 30s;

    void Watch(CSharedRing& ring) {
        for (auto waited = 0ms; waited < kLimit; waited += 10ms) {
            if (m_bDone.load())
                return;
            std::this_thread::sleep_for(10ms);
        }
        std::fprintf(stderr, "the test still waits after %d s: its ring is closed\n",
                     int(std::chrono::seconds(kLimit).count()));
        m_bGiveUp.store(true);
        ring.Close();
    }

    std::atomic<bool> m_bDone{false};
    std::atomic<bool> m_bGiveUp{false};
    std::thread m_thread;
};

// A put of these bytes in the background.
inline auto PutOf(CSharedRing& ring, std::vector<std::uint8_t> bytes) {
    return [&ring, bytes = std::move(bytes)](const std::atomic<bool>*) {
        return ring.Put(bytes.data(), std::uint32_t(bytes.size()));
    };
}

} // namespace ring_testing
