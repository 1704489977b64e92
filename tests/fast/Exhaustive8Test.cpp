// The fast 8-bit pass on every target against the straightforward walk, on
// all 2^24 pixels in both sample orders, for every exactness profile.
#include <gtest/gtest.h>

#include <tuple>

#include "FastTestSupport.h"

namespace {

using tintara::fast::Target;
using tintara::test::ExactnessProfiles;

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

class Exhaustive8 : public testing::TestWithParam<std::tuple<Target, int>> {};

TEST_P(Exhaustive8, EveryPixelInBothOrders) {
    const auto [target, index] = GetParam();
    TINTARA_SKIP_UNLESS_AVAILABLE(target);
    const auto &profile = ExactnessProfiles()[static_cast<std::size_t>(index)];
    const auto engine = tintara::test::ActivatedEngine(profile);
    ASSERT_TRUE(engine->m_bReady);
    ASSERT_EQ(engine->TermCount(), profile.t);
    for (bool bgr : {false, true})
        EXPECT_EQ(tintara::test::Compare8(*engine, target, EveryPixel(), 4096, bgr), "")
            << (bgr ? "B,G,R" : "R,G,B");
}

// The kernels' channel sums against ChannelSum for every combination of
// the three input values: the profile's matrix with identity input tables.
// Bit for bit, so that a change of order or rounding shows even where it
// would move no output byte.
TEST_P(Exhaustive8, EveryInputValueGivesTheReferenceSums) {
    const auto [target, index] = GetParam();
    TINTARA_SKIP_UNLESS_AVAILABLE(target);
    const auto &profile = ExactnessProfiles()[static_cast<std::size_t>(index)];
    const auto engine = tintara::test::ActivatedEngine(profile);
    for (int i = 0; i < 256; ++i)
        engine->m_linearR[i] = engine->m_linearG[i] = engine->m_linearB[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(tintara::test::CompareSums8(*engine, target, EveryPixel(), false), "");
}

INSTANTIATE_TEST_SUITE_P(
    Targets, Exhaustive8,
    testing::Combine(testing::ValuesIn(tintara::fast::kAllTargets),
                     testing::Range(0, static_cast<int>(ExactnessProfiles().size()))),
    [](const testing::TestParamInfo<Exhaustive8::ParamType> &param) {
        return tintara::test::TargetLabel(std::get<0>(param.param)) + "_" +
               ExactnessProfiles()[static_cast<std::size_t>(std::get<1>(param.param))].name;
    });

} // namespace
