/*
 * Checks TintaraFun30_36, which corrects a 16-bit scan in place. Both bytes of a sample go through
 * the linear table, the joined value is normalised into single-precision terms, a matrix row
 * weighs these into v on a scale of 65535, and the tone table replaces the high byte of v. Tests
 * that build their state by hand call MakeNeutral first and then change the rows or entries they
 * are about. The last test loads a profile instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EngineStates.h"
#include "TraceCapture.h"
#include "engine/Normalisation.h"
#include "engine/TintaraEngine.h"
#include "EngineInternals.h"

using tintara::test::Fields;


using tintara::test::MakeNeutral;
using tintara::test::SetRow;
using tintara::test::TraceCapture;

namespace {
using Messages = std::vector<std::string>;

// Runs one pixel in red, green, blue order. The engine keeps the terms of that pixel, so a caller
// can look at m_pTerms afterwards.
std::uint16_t CorrectOne(CTintaraEngine &engine, std::uint16_t red, std::uint16_t green = 0,
                         std::uint16_t blue = 0, int channel = 0) {
    std::uint16_t pixel[3] = {red, green, blue};
    EXPECT_EQ(engine.TintaraFun30_36(pixel, 1, 1, 0), 1);
    return pixel[channel];
}
} // namespace

// The null check comes ahead of the size and table checks, so an empty image with a null buffer
// still returns 0.
TEST(Pass16, EntryChecksAndTheirTrace) {
    CTintaraEngine engine;
    std::uint16_t buffer[30] = {9, 8, 7};
    {
        TraceCapture capture;
        EXPECT_EQ(engine.TintaraFun30_36(nullptr, 0, 0, 0), 0);
        EXPECT_EQ(capture.Messages(), (Messages{"In TintaraFun30_36", "Scan data is NULL"}));
    }
    {
        TraceCapture capture;
        EXPECT_EQ(engine.TintaraFun30_36(buffer, 1, 1, 0), 0);
        EXPECT_EQ(capture.Messages(), (Messages{"In TintaraFun30_36", "Out TintaraFun30_36 Return FASLE",
                                                "Tintara Table Not Ready"}));
        EXPECT_EQ(buffer[0], 9);
    }
    MakeNeutral(engine);
    // A constant 0.5 would turn red 9 into 32767; an unchanged 9 shows that an image without lines
    // or pixels is left alone although the call returns 1.
    SetRow(engine, 0, {0, 0, 0, 0.5f});
    for (auto [lines, pixels] : {std::pair{0u, 10u}, std::pair{10u, 0u}}) {
        TraceCapture capture;
        EXPECT_EQ(engine.TintaraFun30_36(buffer, lines, pixels, 0), 1);
        EXPECT_EQ(capture.Messages(), (Messages{"In TintaraFun30_36", "Out TintaraFun30_36 Return TRUE"}));
        EXPECT_EQ(buffer[0], 9);
    }
}

TEST(Pass16, NeutralStateLowersSlightlyMoreThanHalfOfTheValues) {
    CTintaraEngine engine;
    MakeNeutral(engine);
    std::vector<std::uint16_t> buffer(3 * 65536);
    for (std::size_t v = 0; v < 65536; ++v)
        buffer[3 * v] = buffer[3 * v + 1] = buffer[3 * v + 2] = static_cast<std::uint16_t>(v);
    ASSERT_EQ(engine.TintaraFun30_36(buffer.data(), 256, 256, 0), 1);
    std::size_t lower = 0;
    for (std::size_t v = 0; v < 65536; ++v) {
        const std::uint16_t out = buffer[3 * v];
        // The 16-bit factor is a little below 1/65535, so a term that is exact or rounds down puts
        // v just under the whole number, and truncation takes off 1.
        ASSERT_TRUE(out == v || out + 1u == v) << v << " became " << out;
        ASSERT_EQ(buffer[3 * v + 1], out);
        ASSERT_EQ(buffer[3 * v + 2], out);
        lower += out != v;
    }
    EXPECT_GT(lower, 32768u);
    EXPECT_LT(lower, 40000u);
    // Full scale keeps its value because its term rounds up to exactly 1.
    const std::uint16_t out0 = buffer[0], out65535 = buffer[3 * 65535];
    EXPECT_EQ(out0, 0);
    EXPECT_EQ(out65535, 65535);
    // Up to 258 no term rounds up. For 259 the product 259 * 65537 needs 25 bits, one more than a
    // float holds, and the tie goes upward, so 259 stays.
    for (std::size_t v = 1; v <= 258; ++v)
        EXPECT_EQ(buffer[3 * v], v - 1) << v;
    EXPECT_EQ(buffer[3 * 259], 259);
    EXPECT_EQ(buffer[3 * 32768], 32767);
}

TEST(Pass16, BothBytesOfTheInputGoThroughTheTable) {
    CTintaraEngine engine;
    MakeNeutral(engine);
    Fields(engine).m_linearR[18] = 52;
    Fields(engine).m_linearR[86] = 120;
    CorrectOne(engine, 18 * 256 + 86);
    // Input bytes 18 and 86 become 52 and 120, which join to 13432 before the factor is applied.
    const double expected = (52 * 256 + 120) * static_cast<double>(tintara::kNormalise16);
    EXPECT_EQ(Fields(engine).m_pTerms[0], static_cast<float>(expected));
}

// Tests and truncation are made on v in double precision; only the high
// byte of u goes through the tone table.
TEST(Pass16, OutputBoundsTruncationAndTheHighByteLookup) {
    // u is 4660.7, high byte 18 and low byte 52. The fraction leaves room for the rounding of w to
    // single precision, so v still truncates to 4660.
    const double u = 18 * 256 + 52 + 0.7;
    const float w = static_cast<float>(u / 65535.0);
    const double v = static_cast<double>(w) * 65535.0; // what the pass will see
    ASSERT_EQ(static_cast<int>(v), 18 * 256 + 52);
    const struct {
        const char *name;
        float weights[4];
        bool zeroTable;
        int expected;
    } cases[] = {
        {"u through identity", {w, 0, 0, 0}, false, 18 * 256 + 52},
        {"low byte passes when the table is zero", {w, 0, 0, 0}, true, 52},
        {"exactly full scale takes entry 255", {1, 0, 0, 0}, false, 254 * 256 + 255},
        {"above full scale gives 65535", {1, 0x1p-30f, 0, 0}, false, 65535},
        {"a hundred-thousandth below full scale truncates", {1, -0x1p-30f, 0, 0}, false, 254 * 256 + 254},
        {"negative gives 0", {-0.1f, 0, 0, 0}, false, 0},
        {"zero takes entry 0", {-0.0f, 0, 0, 0}, false, 33 * 256},
        {"not a number gives 0", {NAN, 0, 0, 0}, false, 0},
        {"plus infinity gives 65535", {INFINITY, 0, 0, 0}, false, 65535},
        {"minus infinity gives 0", {-INFINITY, 0, 0, 0}, false, 0},
    };
    for (const auto &c : cases) {
        CTintaraEngine engine;
        MakeNeutral(engine);
        // These entries tell a lookup from a clamp: v = 65535 gives 254 * 256 + 255 by lookup but
        // 65535 by clamp, and v = 0 gives 33 * 256 by lookup but 0 by clamp.
        Fields(engine).m_curveR[255] = 254;
        Fields(engine).m_curveR[0] = 33;
        if (c.zeroTable)
            std::memset(Fields(engine).m_curveR, 0, 256);
        SetRow(engine, 0, {c.weights[0], c.weights[1], c.weights[2], c.weights[3]});
        EXPECT_EQ(CorrectOne(engine, 65535, 65535, 65535), c.expected) << c.name;
    }
}

TEST(Pass16, BufferAtAnOddAddressAndEitherOrder) {
    CTintaraEngine engine;
    MakeNeutral(engine);
    SetRow(engine, 0, {0, 0, 0, 0.5f});
    SetRow(engine, 2, {0, 0, 0, 0.25f});
    alignas(8) unsigned char storage[1 + 6 * 4];
    // storage is aligned to 8, so this address is certain to be odd. Samples go in and out by
    // memcpy, which takes any address.
    unsigned char *odd = storage + 1;
    const std::uint16_t samples[12] = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200};
    for (std::int32_t order : {0, 1}) {
        std::uint16_t aligned[12];
        std::memcpy(aligned, samples, sizeof samples);
        ASSERT_EQ(engine.TintaraFun30_36(aligned, 2, 2, order), 1);
        std::memcpy(odd, samples, sizeof samples);
        ASSERT_EQ(engine.TintaraFun30_36(reinterpret_cast<std::uint16_t *>(odd), 2, 2, order), 1);
        std::uint16_t out[12];
        std::memcpy(out, odd, sizeof out);
        for (int p = 0; p < 4; ++p) {
            // 0.5 * 65535 is 32767.5 and 0.25 * 65535 is 16383.75, both truncated. With order 1
            // red is the third sample of a pixel and blue the first.
            const std::uint16_t red = out[3 * p + (order ? 2 : 0)];
            const std::uint16_t blue = out[3 * p + (order ? 0 : 2)];
            EXPECT_EQ(red, 32767) << order << " pixel " << p;
            EXPECT_EQ(blue, 16383) << order << " pixel " << p;
        }
        EXPECT_EQ(std::memcmp(out, aligned, sizeof out), 0) << order;
    }
}

TEST(Pass16, OneCallOrTwoCallsOfHalfTheLinesGiveTheSameImage) {
    CTintaraEngine engine;
    engine.SetTintaraFileName(TINTARA_EXAMPLES_DIR "/example.ini");
    // Without a loaded profile each call would return 0 and leave the buffers equal, and the
    // comparison below would prove nothing.
    ASSERT_EQ(Fields(engine).m_bReady, 1);
    std::vector<std::uint16_t> whole(3 * 50 * 20);
    for (std::size_t i = 0; i < whole.size(); ++i)
        whole[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 7);
    std::vector<std::uint16_t> halves = whole;
    engine.TintaraFun30_36(whole.data(), 20, 50, 0);
    engine.TintaraFun30_36(halves.data(), 10, 50, 0);
    engine.TintaraFun30_36(halves.data() + 3 * 50 * 10, 10, 50, 0);
    EXPECT_EQ(whole, halves);
}
