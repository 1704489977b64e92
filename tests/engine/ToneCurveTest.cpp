/*
 * Checks the 256-entry tone tables that an engine builds from a profile's CurvePoint section, then
 * tests the polynomial and power code directly. The engine tests write a small profile, load it
 * and read the tables through Fields. An engine keeps its tables from one activation to the next,
 * so several tests first load known curves and then look for what a second profile leaves or
 * rebuilds. Expected values are exact, with no tolerance, because a change of rounding can move a
 * table entry by one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TempProfile.h"
#include "engine/ExactPower.h"
#include "engine/PolyCurve.h"
#include "engine/TintaraEngine.h"
#include "EngineInternals.h"

using tintara::test::Fields;


using tintara::ExactPower;
using tintara::test::TempDir;

namespace {

// Activates a fresh engine with an identity matrix profile and the given
// CurvePoint section lines.
class ToneCurve : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // with an engine that may not be ready. The three matrix weights give one term for each
    // channel.
    void Activate(CTintaraEngine &engine, const std::string &curvePoints) {
        std::string path = dir.Write("p.ini", "[Matrix]\nT0=1\nT1=1\nT2=1\n[CurvePoint]\n" + curvePoints);
        engine.SetTintaraFileName(path.c_str());
        ASSERT_EQ(Fields(engine).m_bReady, 1);
    }
    static bool IsIdentity(const std::uint8_t *table) {
        for (int i = 0; i < 256; ++i)
            if (table[i] != i)
                return false;
        return true;
    }
    TempDir dir;
};

} // namespace

TEST_F(ToneCurve, PointOnTheDiagonalGivesTheIdentityExactly) {
    CPolyCurve curve;
    // The engine adds (0, 0) and (255, 255) around the listed points, so these three are the set
    // that "R=128 128" stands for below.
    const CtrlPoint points[] = {{0, 0}, {128, 128}, {255, 255}};
    ASSERT_TRUE(curve.SetPoints(points, 3));
    EXPECT_EQ(curve.Coefficient(0), 0.0);
    EXPECT_EQ(curve.Coefficient(1), 1.0);
    EXPECT_EQ(curve.Coefficient(2), 0.0);

    CTintaraEngine engine;
    Activate(engine, "Count=1 0 0\nR=128 128\n");
    EXPECT_TRUE(IsIdentity(Fields(engine).m_curveR));
}

TEST_F(ToneCurve, OvershootingAndDippingParabolas) {
    CTintaraEngine engine;
    Activate(engine, "Count=1 0 1\nR=10 250\nB=200 10\n");
    // The parabola through (0, 0), (10, 250) and (255, 255) is about 25.98x - 0.098x². At x = 1 it
    // gives 25.88 and the entry is 25, so values are cut, not rounded. At x = 10 the exact value
    // is 250, but the computed one falls just short and is cut to 249.
    const int redStart[] = {0, 25, 51, 77, 102, 127, 152, 177, 201, 225, 249};
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(Fields(engine).m_curveR[i], redStart[i]) << i;
    for (int i = 11; i <= 254; ++i)
        EXPECT_EQ(Fields(engine).m_curveR[i], 255) << i;
    // The curve returns to 255 here in exact arithmetic; the computed value lies just below and is
    // cut to 254.
    EXPECT_EQ(Fields(engine).m_curveR[255], 254);

    // The blue parabola, about -3.405x + 0.01727x², stays below 0 until just past x = 197, and
    // negative values are held at 0.
    for (int i = 0; i <= 197; ++i)
        EXPECT_EQ(Fields(engine).m_curveB[i], 0) << i;
    // At x = 198 the value is about 3.06, giving 3. At x = 200 the curve should meet its point at
    // 10, but the cut leaves 9.
    const int blueDip[] = {3, 6, 9, 13, 17, 20, 24};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Fields(engine).m_curveB[198 + i], blueDip[i]) << 198 + i;
    EXPECT_EQ(Fields(engine).m_curveB[255], 255);
    EXPECT_TRUE(IsIdentity(Fields(engine).m_curveG));
}

TEST_F(ToneCurve, CountsAboveTenUseTheFirstTenPoints) {
    // Twelve pairs, all with different x values. The last two, (245, 250) and (250, 252), must
    // have no effect even when Count is 12.
    const std::string points = "R=20 30 40 45 60 70 80 95 100 110 120 140 150 160 170 180 190 200 230 240 "
                               "245 250 250 252\n";
    CTintaraEngine twelve, ten;
    Activate(twelve, "Count=12 0 0\n" + points);
    Activate(ten, "Count=10 0 0\n" + points);
    EXPECT_EQ(std::memcmp(Fields(twelve).m_curveR, Fields(ten).m_curveR, 256), 0);
    // Without this check the comparison would also pass if neither engine had built a curve.
    EXPECT_FALSE(IsIdentity(Fields(ten).m_curveR));
}

TEST_F(ToneCurve, ChannelsWithoutPointsKeepTheirTables) {
    CTintaraEngine engine;
    Activate(engine, "Count=1 1 1\nR=100 120\nG=100 80\nB=50 70\n");
    std::uint8_t red[256], blue[256];
    std::memcpy(red, Fields(engine).m_curveR, 256);
    std::memcpy(blue, Fields(engine).m_curveB, 256);
    // Red has a negative count and blue has none at all, so both keep their tables although R
    // lists a point. Only green is rebuilt, from its earlier curve to the identity.
    Activate(engine, "Count=-1 1\nR=10 250\nG=128 128\n");
    EXPECT_EQ(std::memcmp(Fields(engine).m_curveR, red, 256), 0);
    EXPECT_EQ(std::memcmp(Fields(engine).m_curveB, blue, 256), 0);
    EXPECT_TRUE(IsIdentity(Fields(engine).m_curveG));

    Activate(engine, "");
    EXPECT_EQ(std::memcmp(Fields(engine).m_curveR, red, 256), 0);
    Activate(engine, "Count=0 0 0\nR=10 250\n");
    EXPECT_EQ(std::memcmp(Fields(engine).m_curveR, red, 256), 0);
}

// A point set in which two points share an x has no curve: the table stays
// as it was, as when the points cannot be set, while the other channels are
// built as usual.
TEST_F(ToneCurve, PointSetsThatShareAnXLeaveTheTable) {
    const char *const singular[] = {
        "Count=1 1 1\nR=0 40\nG=128 128\nB=128 128\n",          // a read point at x = 0
        "Count=2 1 1\nR=64 70\nG=128 128\nB=128 128\n",         // the missing pair becomes (0, 0)
        "Count=1 1 1\nR=255 200\nG=128 128\nB=128 128\n",       // x = 255 repeats the last point
        "Count=2 1 1\nR=90 100 90 120\nG=128 128\nB=128 128\n", // two read points at x = 90
    };
    for (const char *points : singular) {
        CTintaraEngine engine;
        // Gives all three channels tables that are not the identity, so that an identity in green
        // or blue afterwards proves a rebuild.
        Activate(engine, "Count=1 1 1\nR=100 120\nG=100 80\nB=50 70\n");
        std::uint8_t red[256];
        std::memcpy(red, Fields(engine).m_curveR, 256);
        Activate(engine, points);
        EXPECT_EQ(std::memcmp(Fields(engine).m_curveR, red, 256), 0) << points;
        EXPECT_TRUE(IsIdentity(Fields(engine).m_curveG)) << points;
        EXPECT_TRUE(IsIdentity(Fields(engine).m_curveB)) << points;
    }
}

TEST_F(ToneCurve, EntryZeroIsZeroForAnyDistinctPoints) {
    // The fixed seed makes the trials the same on every run.
    std::mt19937 random(7);
    for (int trial = 0; trial < 50; ++trial) {
        int count = 1 + static_cast<int>(random() % 10);
        std::vector<int> xs;
        while (static_cast<int>(xs.size()) < count) {
            // Draws x from 1 to 254, because 0 and 255 would repeat the end points the engine
            // adds. The points stay in the order drawn, so x need not ascend.
            int x = 1 + static_cast<int>(random() % 254);
            if (std::find(xs.begin(), xs.end(), x) == xs.end())
                xs.push_back(x);
        }
        std::string list;
        for (int x : xs)
            list += std::to_string(x) + " " + std::to_string(random() % 256) + " ";
        CTintaraEngine engine;
        Activate(engine, "Count=" + std::to_string(count) + " 0 0\nR=" + list + "\n");
        EXPECT_EQ(Fields(engine).m_curveR[0], 0) << list;
    }
}

TEST(PolyCurve, RefusesTooFewOrTooManyPointsAndEvaluatesEmptyToZero) {
    CPolyCurve curve;
    EXPECT_EQ(curve.Evaluate(3.0), 0.0);
    // The x values 0, 20, ..., 240 are all distinct, so only the number of points can cause a
    // refusal.
    CtrlPoint points[13];
    for (int i = 0; i < 13; ++i)
        points[i] = {i * 20, i * 20};
    EXPECT_FALSE(curve.SetPoints(points, 1));
    EXPECT_FALSE(curve.SetPoints(points, 13));
    EXPECT_EQ(curve.PointCount(), 0);
    // Twelve is the limit: ten listed points and the two ends, which makes a curve of degree 11.
    EXPECT_TRUE(curve.SetPoints(points, 12));
    EXPECT_EQ(curve.PointCount(), 12);
    // Setting points again replaces the curve.
    const CtrlPoint line[] = {{0, 0}, {255, 255}};
    EXPECT_TRUE(curve.SetPoints(line, 2));
    EXPECT_EQ(curve.Evaluate(17.0), 17.0);
}

TEST(ExactPower, HalfwayCasesRoundToEven) {
    // 41^10 = 13422659310152401 lies halfway between two doubles.
    EXPECT_EQ(ExactPower(41, 10), 13422659310152400.0);
    EXPECT_EQ(ExactPower(-41, 10), 13422659310152400.0);
    EXPECT_EQ(ExactPower(-41, 11), -550329031716248441.0 + 0.0);
    EXPECT_EQ(ExactPower(0, 0), 1.0);
    EXPECT_EQ(ExactPower(0, 5), 0.0);
    EXPECT_EQ(ExactPower(-7, 0), 1.0);
    // The base is -2^31, written as a difference because 2147483648 does not fit an int. Eleven
    // factors give -2^341, since 31 * 11 = 341.
    EXPECT_EQ(ExactPower(-2147483647 - 1, 11), -0x1p341);
    EXPECT_EQ(ExactPower(-2147483647 - 1, 10), 0x1p310);
}

// Where the exact power fits 64 bits, the integer-to-double conversion rounds
// it once to nearest, ties to even: the two must agree.
TEST(ExactPower, AgreesWithTheExactPowerRoundedOnce) {
    for (std::int64_t x = -3000; x <= 3000; ++x) {
        std::uint64_t magnitude = static_cast<std::uint64_t>(x < 0 ? -x : x);
        std::uint64_t power = 1;
        for (int k = 0; k <= 11; ++k) {
            double expected = static_cast<double>(power);
            // Rounding to nearest even is symmetric about 0, so the sign can be set after the
            // conversion.
            if (x < 0 && k % 2 == 1)
                expected = -expected;
            ASSERT_EQ(ExactPower(static_cast<std::int32_t>(x), k), expected) << x << "^" << k;
            // Tests for overflow before multiplying and avoids dividing by 0 for base 0. For 3000
            // the loop ends after k = 5, as 3000^6 exceeds 64 bits.
            if (magnitude != 0 && power > UINT64_MAX / magnitude)
                break;
            power *= magnitude;
        }
    }
}
