/*
 * Checks TintaraFun, which corrects an 8-bit scan in place. A pixel's samples become terms, each
 * channel's matrix row weighs them into v on a scale of 255, and v is either clamped or used as an
 * index into the channel's tone table. Tests change single rows and table entries on top of
 * MakeNeutral, so that the output tells which path was taken. The last two load the example
 * profile instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineStates.h"
#include "TempProfile.h"
#include "TraceCapture.h"
#include "engine/TintaraEngine.h"
#include "EngineInternals.h"

using tintara::test::Fields;


using tintara::test::MakeNeutral;
using tintara::test::SetRow;
using tintara::test::TraceCapture;

namespace {
using Messages = std::vector<std::string>;
const Messages kCompleted = {"In TintaraFun", "Out TintaraFun Return TRUE"};
} // namespace

// A null buffer is refused before the counts are looked at: 0 lines return 0 here, but 1 when
// there is a buffer and the tables are ready.
TEST(Pass8, EntryChecksAndTheirTrace) {
    CTintaraEngine engine;
    std::uint8_t buffer[30] = {9, 8, 7};
    {
        TraceCapture capture;
        EXPECT_EQ(engine.TintaraFun(nullptr, 5, 5, 0), 0);
        EXPECT_EQ(engine.TintaraFun(nullptr, 0, 5, 0), 0);
        EXPECT_EQ(capture.Messages(),
                  (Messages{"In TintaraFun", "Scan data is NULL", "In TintaraFun", "Scan data is NULL"}));
    }
    {
        TraceCapture capture;
        EXPECT_EQ(engine.TintaraFun(buffer, 1, 1, 0), 0);
        EXPECT_EQ(capture.Messages(),
                  (Messages{"In TintaraFun", "Out TintaraFun Return FASLE", "Tintara Table Not Ready"}));
        EXPECT_EQ(buffer[0], 9);
    }
    MakeNeutral(engine);
    SetRow(engine, 0, {0, 0, 0, 0.5f}); // would change every red sample
    for (auto [lines, pixels] : {std::pair{0u, 10u}, std::pair{10u, 0u}}) {
        TraceCapture capture;
        EXPECT_EQ(engine.TintaraFun(buffer, lines, pixels, 0), 1);
        EXPECT_EQ(capture.Messages(), kCompleted);
        EXPECT_EQ(buffer[0], 9);
    }
}

TEST(Pass8, NeutralStateLeavesEveryValueInEitherOrder) {
    CTintaraEngine engine;
    MakeNeutral(engine);
    std::vector<std::uint8_t> buffer(3 * 256), original;
    // The channels carry different ramps, so samples that changed places would show; i * 7 wraps
    // at 256 but still meets every value, 7 being odd.
    for (int i = 0; i < 256; ++i) {
        buffer[3 * i] = static_cast<std::uint8_t>(i);
        buffer[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
        buffer[3 * i + 2] = static_cast<std::uint8_t>(i * 7);
    }
    original = buffer;
    EXPECT_EQ(engine.TintaraFun(buffer.data(), 16, 16, 0), 1);
    EXPECT_EQ(buffer, original);
    EXPECT_EQ(engine.TintaraFun(buffer.data(), 1, 256, 1), 1);
    EXPECT_EQ(buffer, original);
}

TEST(Pass8, SampleOrderComesFromTheLow16BitsOnly) {
    CTintaraEngine engine;
    MakeNeutral(engine);
    SetRow(engine, 0, {0, 0, 0, 0.2f}); // red becomes 51
    // 65536 and -65536 have a low half of zero and mean red first; 65535 has a nonzero one and
    // means blue first, just as 1 does. The constant gives 0.2 * 255 = 51.
    const struct {
        std::int32_t bBGR;
        std::uint8_t expected[3];
    } cases[] = {
        {0, {51, 20, 30}}, {65536, {51, 20, 30}}, {-65536, {51, 20, 30}},
        {1, {10, 20, 51}}, {65535, {10, 20, 51}}, {65537, {10, 20, 51}},
    };
    for (const auto &c : cases) {
        std::uint8_t pixel[3] = {10, 20, 30};
        engine.TintaraFun(pixel, 1, 1, c.bBGR);
        EXPECT_EQ(std::vector<int>(pixel, pixel + 3), std::vector<int>(c.expected, c.expected + 3)) << c.bBGR;
    }
}

TEST(Pass8, AllThreeSamplesAreReadBeforeAnyIsWritten) {
    CTintaraEngine engine;
    MakeNeutral(engine);
    // Red is taken from blue and blue from red. If the new red were stored before blue is worked
    // out from it, {10, 20, 30} would become {30, 20, 30} in order 0.
    SetRow(engine, 0, {0, 0, 1, 0});
    SetRow(engine, 2, {1, 0, 0, 0});
    for (std::int32_t order : {0, 1}) {
        std::uint8_t pixel[3] = {10, 20, 30};
        engine.TintaraFun(pixel, 1, 1, order);
        EXPECT_EQ(std::vector<int>(pixel, pixel + 3), (std::vector<int>{30, 20, 10})) << order;
    }
}

// The upper bound is judged on v in double precision, the lower bound and
// the index on v rounded to single precision. The pixel is full scale, so
// every term is 1 and each sum is its row's weights added in order.
TEST(Pass8, ClampsAndRoundingAroundTheBounds) {
    const struct {
        const char *name;
        float weights[4];
        int expected;
    } cases[] = {
        {"sum exactly 1 takes entry 255", {1, 0, 0, 0}, 254},
        {"sum above 1 gives 255 without the table", {1, 0x1p-30f, 0, 0}, 255},
        {"254.999999 rounds up to entry 255", {1, -0x1p-30f, 0, 0}, 254},
        {"254.992 takes entry 254", {1, -0x1p-15f, 0, 0}, 77},
        {"negative gives 0 without the table", {-0.1f, 0, 0, 0}, 0},
        {"not a number gives 0", {NAN, 0, 0, 0}, 0},
        {"plus infinity gives 255", {INFINITY, 0, 0, 0}, 255},
        {"minus infinity gives 0", {-INFINITY, 0, 0, 0}, 0},
    };
    for (const auto &c : cases) {
        CTintaraEngine engine;
        MakeNeutral(engine);
        // These entries differ from the clamp results 0 and 255. Just below 255 single-precision
        // steps are 2^-16, so 255 * (1 - 2^-30) rounds to 255 and takes entry 255, while 255 * (1
        // - 2^-15) = 254.992 stays below it and truncates to 254.
        Fields(engine).m_curveR[0] = 33;
        Fields(engine).m_curveR[254] = 77;
        Fields(engine).m_curveR[255] = 254;
        SetRow(engine, 0, {c.weights[0], c.weights[1], c.weights[2], c.weights[3]});
        std::uint8_t pixel[3] = {255, 255, 255};
        engine.TintaraFun(pixel, 1, 1, 0);
        EXPECT_EQ(pixel[0], c.expected) << c.name;
        // Green has its own row and tone table, so the changes to red must not reach it.
        EXPECT_EQ(pixel[1], 255) << c.name;
    }
}

// A negative v so small that it rounds to zero in single precision is not
// below zero: it takes entry 0 of the table.
TEST(Pass8, TinyNegativeTakesEntryZero) {
    CTintaraEngine engine;
    MakeNeutral(engine);
    // A single-precision weight cannot be nearer to zero than 2^-149, so v gets below that only
    // through a small term. For this pixel rg is about 1/255^2, and v is about -2^-149 / 255,
    // which rounds to -0 and is not less than 0.
    Fields(engine).m_nMatrixCount = 18; // r, g, b, rg, rb, gb
    SetRow(engine, 0, {0, 0, 0, -0x1p-149f, 0, 0});
    SetRow(engine, 1, {0, 1, 0, 0, 0, 0});
    SetRow(engine, 2, {0, 0, 1, 0, 0, 0});
    Fields(engine).m_curveR[0] = 33;
    std::uint8_t pixel[3] = {1, 1, 0};
    engine.TintaraFun(pixel, 1, 1, 0);
    EXPECT_EQ(pixel[0], 33);
}

TEST(Pass8, ExampleProfileEndToEnd) {
    CTintaraEngine engine;
    engine.SetTintaraFileName(TINTARA_EXAMPLES_DIR "/example.ini");
    ASSERT_EQ(Fields(engine).m_bReady, 1);
    // Fixed results for four pixels through the whole path, from the text of the profile to the
    // samples. Black comes out as 2, 1, 1, while white stays white.
    std::uint8_t pixels[] = {100, 150, 200, 0, 0, 0, 128, 128, 128, 255, 255, 255};
    const std::uint8_t expected[] = {110, 151, 205, 2, 1, 1, 141, 129, 129, 255, 255, 255};
    EXPECT_EQ(engine.TintaraFun(pixels, 2, 2, 0), 1);
    EXPECT_EQ(std::vector<int>(pixels, pixels + 12), std::vector<int>(expected, expected + 12));
}

TEST(Pass8, OneCallOrTwoCallsOfHalfTheLinesGiveTheSameImage) {
    CTintaraEngine engine;
    engine.SetTintaraFileName(TINTARA_EXAMPLES_DIR "/example.ini");
    // An engine that is not ready would leave both images untouched and therefore equal.
    ASSERT_EQ(Fields(engine).m_bReady, 1);
    std::vector<std::uint8_t> whole(3 * 64 * 32);
    for (std::size_t i = 0; i < whole.size(); ++i)
        whole[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    std::vector<std::uint8_t> halves = whole;
    engine.TintaraFun(whole.data(), 32, 64, 1);
    engine.TintaraFun(halves.data(), 16, 64, 1);
    engine.TintaraFun(halves.data() + 3 * 64 * 16, 16, 64, 1);
    EXPECT_EQ(whole, halves);
}
