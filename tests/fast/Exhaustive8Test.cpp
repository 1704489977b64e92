// The fast 8-bit pass on every target against the straightforward walk, on
// all 2^24 pixels in both sample orders, for every exactness profile.
#include <gtest/gtest.h>

#include "FastTestSupport.h"
#include "EngineInternals.h"

using tintara::test::Fields;


namespace {

// Pixel i is (i >> 16, (i >> 8) & 0xFF, i & 0xFF), as lines of 4096 pixels.
const std::vector<std::uint8_t> &EveryPixel() {
    static const std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> made(3u << 24);
        for (std::size_t i = 0; i < (1u << 24); ++i) {
            made[3 * i] = static_cast<std::uint8_t>(i >> 16);
            made[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
            made[3 * i + 2] = static_cast<std::uint8_t>(i);
        }
        return made;
    }();
    return pixels;
}

class Exhaustive8 : public tintara::test::ProfileOnTargetTest {};

TEST_P(Exhaustive8, EveryPixelInBothOrders) {
    for (bool bgr : {false, true})
        EXPECT_EQ(tintara::test::Compare8(Engine(), TargetUnderTest(), EveryPixel(), 4096, bgr), "")
            << (bgr ? "B,G,R" : "R,G,B");
}

// The kernels' channel sums against ChannelSum for every combination of
// the three input values: the profile's matrix with identity input tables.
// Bit for bit, so that a change of order or rounding shows even where it
// would move no output byte.
TEST_P(Exhaustive8, EveryInputValueGivesTheReferenceSums) {
    CTintaraEngine &engine = Engine();
    for (int i = 0; i < 256; ++i)
        Fields(engine).m_linearR[i] = Fields(engine).m_linearG[i] = Fields(engine).m_linearB[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(tintara::test::CompareSums8(engine, TargetUnderTest(), EveryPixel(), false), "");
}

INSTANTIATE_TEST_SUITE_P(Targets, Exhaustive8, testing::ValuesIn(tintara::test::EveryTargetAndProfile()),
                         tintara::test::ProfileOnTargetName);

} // namespace
