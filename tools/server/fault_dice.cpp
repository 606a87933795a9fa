#include "tools/server/fault_dice.h"

namespace {

std::mt19937_64 SeededEngine(std::uint64_t seed, std::uint32_t clientNumber) {
    std::seed_seq sequence{std::uint32_t(seed), std::uint32_t(seed >> 32), clientNumber};
    return std::mt19937_64(sequence);
}

} // namespace

CFaultDice::CFaultDice(std::uint64_t seed, std::uint32_t clientNumber)
    : m_engine(SeededEngine(seed, clientNumber)) {}

std::uint32_t CFaultDice::Token() {
    return std::uint32_t(m_engine() >> 32);
}

bool CFaultDice::Roll(double probability) {
    // 53 random bits as a double in [0, 1), the same on every platform.
    const double value = double(m_engine() >> 11) * 0x1.0p-53;
    return value < probability;
}
