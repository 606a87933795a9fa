#pragma once

// How long the receiver waits for an answer while streaming before it takes
// the broadcast for ended: the exchange has no closing message, so a server
// that stops sending would otherwise keep the streams open for ever. The
// silence counts from the request a datagram should answer; re-sending it
// goes on meanwhile and does not count as an answer.

#include <cstdint>

class CSilenceBound {
  public:
    // seconds 0: the bound is never reached.
    explicit CSilenceBound(std::uint32_t seconds) : m_limitMs(std::uint64_t(seconds) * 1000) {}

    std::uint32_t Seconds() const { return std::uint32_t(m_limitMs / 1000); }
    // A request went out at nowMs and waits for its answer.
    void Restart(std::uint32_t nowMs);
    // Whether the silence since Restart has lasted the bound. Called at
    // least once every wrap of the millisecond clock (its steps add up in 64
    // bits, so any bound is kept, however long).
    bool Reached(std::uint32_t nowMs);

  private:
    std::uint64_t m_limitMs;
    std::uint64_t m_silentMs = 0;
    std::uint32_t m_lastMs = 0;
};
