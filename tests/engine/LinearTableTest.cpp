/*
 * Checks how PrepareLinearTable turns six coefficients per channel into a table, with no profile
 * file involved. The tests write the coefficients straight into the engine, call the method and
 * read the entries back. Entry i is 255 * p(i / 255), rounded to single precision, held within 0
 * to 255 and truncated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "engine/TintaraEngine.h"
#include "EngineInternals.h"

using tintara::test::Fields;


namespace {

struct LinearCase {
    const char *name;
    float coef[6];
    std::map<int, int> entries; // index -> expected entry
    // -1 is free to mean "not uniform" because entries lie between 0 and 255. In that case only
    // the indices listed in entries are checked.
    int allEqual;               // -1, or the value of every entry
};

void SetCoefficients(float *target, const float *coef) {
    for (int k = 0; k < 6; ++k)
        target[k] = coef[k];
}

} // namespace

TEST(LinearTable, EntriesOfTheDegreeFivePolynomial) {
    std::map<int, int> square;
    for (int i = 0; i <= 15; ++i)
        square[i] = 0;
    // 16 * 16 / 255 is 1.004 and truncates to 1, while 15 * 15 / 255 is 0.88 and gives 0.
    square[16] = 1;
    const int squareTop[] = {245, 247, 249, 251, 253, 255};
    for (int i = 0; i < 6; ++i)
        square[250 + i] = squareTop[i];
    std::map<int, int> negativeStart;
    for (int i = 0; i <= 22; ++i)
        negativeStart[i] = 0;
    // The value is 1.2 * i - 25.5: below zero up to i = 21, 0.9 at 22, which truncates to 0, then
    // 2.1 at 23 and 3.3 at 24. The table therefore skips 1.
    negativeStart[23] = 2;
    negativeStart[24] = 3;

    const LinearCase cases[] = {
        {"all ones", {1, 1, 1, 1, 1, 1}, {}, 255},
        {"all zeros", {0, 0, 0, 0, 0, 0}, {}, 0},
        {"constant half", {0.5f, 0, 0, 0, 0, 0}, {}, 127},
        {"square", {0, 0, 1, 0, 0, 0}, square, -1},
        {"double", {0, 2, 0, 0, 0, 0}, {{100, 200}, {127, 254}, {128, 255}, {255, 255}}, -1},
        {"negative near zero", {-0.1f, 1.2f, 0, 0, 0, 0}, negativeStart, -1},
        {"infinite", {INFINITY, 0, 0, 0, 0, 0}, {}, 255},
        {"minus infinite", {-INFINITY, 0, 0, 0, 0, 0}, {}, 0},
        {"not a number", {NAN, 0, 0, 0, 0, 0}, {}, 0},
    };
    for (const LinearCase &c : cases) {
        // A new engine for each case keeps one case's entries from passing for the next one's.
        CTintaraEngine engine;
        const float identity[6] = {0, 1, 0, 0, 0, 0};
        // Each channel reads only its own coefficients.
        SetCoefficients(Fields(engine).m_coefR, identity);
        SetCoefficients(Fields(engine).m_coefG, c.coef);
        SetCoefficients(Fields(engine).m_coefB, identity);
        EXPECT_EQ(engine.PrepareLinearTable(), 1);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(Fields(engine).m_linearR[i], i) << c.name;
            ASSERT_EQ(Fields(engine).m_linearB[i], i) << c.name;
            if (c.allEqual >= 0) {
                EXPECT_EQ(Fields(engine).m_linearG[i], c.allEqual) << c.name << " entry " << i;
            }
        }
        for (const auto &[index, expected] : c.entries)
            EXPECT_EQ(Fields(engine).m_linearG[index], expected) << c.name << " entry " << index;
    }
}

// An f within half a single-precision unit below k takes k: the rounding to
// single precision comes before the truncation.
TEST(LinearTable, RoundsToSinglePrecisionBeforeTruncating) {
    CTintaraEngine engine;
    const float nearlyOne[6] = {1, 0, 0, 0, 0, 0};
    SetCoefficients(Fields(engine).m_coefR, nearlyOne);
    // Near 255 floats lie 2^-16 apart. Red misses 255 by about 1.52e-5, nearly a full step, so it
    // rounds to the float below and truncates to 254.
    Fields(engine).m_coefR[0] = 1.0f - 0x1p-24f; // v = 255 - 255 * 2^-24: below 255 by more than half a unit
    SetCoefficients(Fields(engine).m_coefG, nearlyOne);
    SetCoefficients(Fields(engine).m_coefB, nearlyOne);
    // At index 255 blue misses 255 by only about 3e-8, far less than half a step. Truncating the
    // unrounded value would give 254.
    Fields(engine).m_coefB[5] = -0x1p-33f; // p(1) ≈ 1 - 2^-33: v rounds up to 255.0f
    engine.PrepareLinearTable();
    EXPECT_EQ(Fields(engine).m_linearR[0], 254);
    EXPECT_EQ(Fields(engine).m_linearG[0], 255);
    EXPECT_EQ(Fields(engine).m_linearB[255], 255);
}
