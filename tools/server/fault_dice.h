#pragma once

// A client's own random numbers: seeded from the run's seed and the client's
// number, so that a run with the same seed and the same requests injects the
// same faults.

#include <cstdint>
#include <random>

class CFaultDice {
  public:
    CFaultDice(std::uint64_t seed, std::uint32_t clientNumber);

    std::uint32_t Token();
    // true with the given probability; never for 0, always for 1.
    bool Roll(double probability);

  private:
    std::mt19937_64 m_engine;
};
