// Comparing what two activations left in their engines, and the profiles
// the hostile tests start from.
#ifndef TINTARA_TESTS_HOSTILE_ENGINESTATE_H
#define TINTARA_TESTS_HOSTILE_ENGINESTATE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/TintaraEngine.h"
#include "EngineInternals.h"

namespace tintara::hostile {

using test::Fields;

inline std::vector<std::uint32_t> Bits(const float *values, int count) {
    std::vector<std::uint32_t> bits(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (!bits.empty())
        std::memcpy(bits.data(), values, bits.size() * sizeof(float));
    return bits;
}

inline std::vector<int> Table(const std::uint8_t *table) { return std::vector<int>(table, table + 256); }

// The weights that the regression reads: places 0 to T - 1 of rows 0 to 2.
inline std::vector<std::uint32_t> UsedWeights(const CTintaraEngine &e) {
    std::vector<std::uint32_t> bits;
    for (int c = 0; c < 3; ++c) {
        std::vector<std::uint32_t> row = Bits(Fields(e).m_pMatrix + 40 * c, e.TermCount());
        bits.insert(bits.end(), row.begin(), row.end());
    }
    return bits;
}

// Everything an activation decides, bit for bit (floats by their bits, so
// that NaN and the sign of zero count).
inline void ExpectSameState(const CTintaraEngine &actual, const CTintaraEngine &expected) {
    EXPECT_EQ(Fields(actual).m_bReady, Fields(expected).m_bReady);
    EXPECT_EQ(Fields(actual).m_nMatrixCount, Fields(expected).m_nMatrixCount);
    EXPECT_EQ(UsedWeights(actual), UsedWeights(expected));
    EXPECT_EQ(Bits(Fields(actual).m_coefR, 6), Bits(Fields(expected).m_coefR, 6));
    EXPECT_EQ(Bits(Fields(actual).m_coefG, 6), Bits(Fields(expected).m_coefG, 6));
    EXPECT_EQ(Bits(Fields(actual).m_coefB, 6), Bits(Fields(expected).m_coefB, 6));
    EXPECT_EQ(Table(Fields(actual).m_linearR), Table(Fields(expected).m_linearR));
    EXPECT_EQ(Table(Fields(actual).m_linearG), Table(Fields(expected).m_linearG));
    EXPECT_EQ(Table(Fields(actual).m_linearB), Table(Fields(expected).m_linearB));
    EXPECT_EQ(Table(Fields(actual).m_curveR), Table(Fields(expected).m_curveR));
    EXPECT_EQ(Table(Fields(actual).m_curveG), Table(Fields(expected).m_curveG));
    EXPECT_EQ(Table(Fields(actual).m_curveB), Table(Fields(expected).m_curveB));
}

// The example profile: N = 12, identity input polynomials, a red tone curve
// through (128, 140). Pieces of it are replaced by hostile text.
inline std::string ExampleMatrix() {
    return "[Matrix]\nT0=1.05\nT1=-0.03\nT2=-0.02\nT3=0.01\nT4=-0.04\nT5=1.08\nT6=-0.04\n"
           "T7=0.005\nT8=-0.01\nT9=-0.06\nT10=1.07\nT11=0.004\n";
}

inline std::string ExampleCoefficients() {
    return "[CoefR]\nR0=0\nR1=1\nR2=0\nR3=0\nR4=0\nR5=0\n"
           "[CoefG]\nG0=0\nG1=1\nG2=0\nG3=0\nG4=0\nG5=0\n"
           "[CoefB]\nB0=0\nB1=1\nB2=0\nB3=0\nB4=0\nB5=0\n";
}

inline std::string ExampleCurves() { return "[CurvePoint]\nCount=1 0 0\nR=128 140\n"; }

inline std::string ExampleProfile() { return ExampleMatrix() + ExampleCoefficients() + ExampleCurves(); }

// A second profile that differs from the example in every table: T = 3,
// other polynomials and curves on all three channels.
inline std::string OtherProfile() {
    return "[Matrix]\nT0=0.9\nT1=0.05\nT2=0.05\nT3=0.1\nT4=0.8\nT5=0.1\nT6=0.02\nT7=0.08\nT8=0.9\n"
           "[CoefR]\nR0=0.02\nR1=0.9\nR2=0.1\nR3=0\nR4=0\nR5=0\n"
           "[CoefG]\nG0=0\nG1=0.8\nG2=0.2\nG3=0\nG4=0\nG5=0\n"
           "[CoefB]\nB0=0.01\nB1=1.1\nB2=-0.1\nB3=0\nB4=0\nB5=0\n"
           "[CurvePoint]\nCount=1 2 1\nR=64 80\nG=64 60 192 200\nB=200 190\n";
}

} // namespace tintara::hostile

#endif
