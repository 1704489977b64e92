// Whole-number powers for the tone curves, rounded once to the nearest
// double (ties to even): what a correctly rounded pow gives. C libraries
// differ on exact halfway cases, and a table entry truncated from such a
// value would then differ from one platform to the next.
#ifndef TINTARA_ENGINE_EXACTPOWER_H
#define TINTARA_ENGINE_EXACTPOWER_H

#include <cstdint>

namespace tintara {

constexpr int kMaxExactExponent = 11;

// x^k for any signed 32-bit x and 0 <= k <= 11; 0^0 is 1.
double ExactPower(std::int32_t x, int k);

} // namespace tintara

#endif
