/*
 * Computes the power exactly in a 352-bit integer and rounds only once, at the end. ExactPower
 * multiplies the magnitude of x into a WideMagnitude k times, RoundToDouble cuts the result to 53
 * bits, and the sign is put back last. Exponents outside 0 to 11 go to std::pow instead.
 */
#include "engine/ExactPower.h"

#include <cmath>
#include <cstddef>

namespace tintara {
namespace {

// |x|^11 < 2^(31*11) = 2^341: eleven 32-bit limbs, least significant first.
constexpr int kLimbs = 11;

struct WideMagnitude {
    std::uint32_t limb[kLimbs] = {};

    // A limb product plus carry always fits 64 bits. The carry out of the top limb is dropped,
    // which loses nothing here: the largest power, 2^341, needs 342 bits.
    void MultiplyBy(std::uint32_t m) {
        std::uint64_t carry = 0;
        for (std::uint32_t &l : limb) {
            std::uint64_t product = static_cast<std::uint64_t>(l) * m + carry;
            l = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
    }

    // Position of the highest set bit plus one, or 0 for zero: a top bit at the bottom of limb 2
    // gives 65.
    int BitLength() const {
        for (int i = kLimbs - 1; i >= 0; --i)
            if (limb[i] != 0) {
                int bits = 32;
                while (!(limb[i] & (1u << (bits - 1))))
                    --bits;
                return 32 * i + bits;
            }
        return 0;
    }

    bool Bit(int n) const { return (limb[n / 32] >> (n % 32)) & 1u; }

    bool AnyBitBelow(int n) const {
        for (int i = 0; i < n; ++i)
            if (Bit(i))
                return true;
        return false;
    }

    // The bits from position low upwards (at most 64 of them).
    std::uint64_t BitsFrom(int low, int count) const {
        std::uint64_t bits = 0;
        for (int i = count - 1; i >= 0; --i)
            bits = (bits << 1) | (Bit(low + i) ? 1u : 0u);
        return bits;
    }
};

// Rounds the magnitude to 53 significant bits, ties to even.
double RoundToDouble(const WideMagnitude &value) {
    int length = value.BitLength();
    if (length <= 53)
        return static_cast<double>(value.BitsFrom(0, length));
    // A 55-bit value drops 2 bits: bit 1 is the half bit and bit 0 the sticky one. Half without
    // sticky is a tie, which rounds up only when the mantissa is odd.
    int drop = length - 53;
    std::uint64_t mantissa = value.BitsFrom(drop, 53);
    bool half = value.Bit(drop - 1);
    bool sticky = value.AnyBitBelow(drop - 1);
    if (half && (sticky || (mantissa & 1u)))
        ++mantissa; // 2^53 after a carry is still exact in a double
    return std::ldexp(static_cast<double>(mantissa), drop);
}

} // namespace

double ExactPower(std::int32_t x, int k) {
    if (k < 0 || k > kMaxExactExponent)
        return std::pow(static_cast<double>(x), static_cast<double>(k));
    // Negating as unsigned is defined even for INT32_MIN, whose magnitude 2^31 does not fit a
    // signed 32-bit integer.
    std::uint32_t magnitude = x < 0 ? 0u - static_cast<std::uint32_t>(x) : static_cast<std::uint32_t>(x);
    WideMagnitude power;
    power.limb[0] = 1;
    for (int i = 0; i < k; ++i)
        power.MultiplyBy(magnitude);
    double result = RoundToDouble(power);
    return (x < 0 && (k % 2 == 1)) ? -result : result;
}

} // namespace tintara
