#pragma once

// What the ring tests share: byte patterns, a second raw view of a ring's
// shared area, and running one ring operation on a thread of its own.

#include <chrono>
#include <cstdint>
#include <future>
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

// Puts on a thread of its own, so that a test can see whether it waits.
inline std::future<std::int32_t> PutAsync(CSharedRing& ring, std::vector<std::uint8_t> bytes) {
    return std::async(std::launch::async, [&ring, bytes = std::move(bytes)] {
        return ring.Put(bytes.data(), std::uint32_t(bytes.size()));
    });
}

template <typename T> bool StillWaiting(std::future<T>& operation) {
    return operation.wait_for(150ms) == std::future_status::timeout;
}

template <typename T> bool Finishes(std::future<T>& operation) {
    return operation.wait_for(5s) == std::future_status::ready;
}

// A closing ring ends its waits within a poll interval or two (about 20 ms);
// a second leaves room for a loaded machine under Wine.
template <typename T> bool EndsSoonAfterClose(std::future<T>& operation) {
    return operation.wait_for(1s) == std::future_status::ready;
}

} // namespace ring_testing
