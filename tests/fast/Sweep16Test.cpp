// The fast 16-bit pass on every target against the straightforward walk on
// about seven million pixels a profile and sample order: every value of each
// channel with the other two held at zero, full scale, just below it, the
// byte edges and a few others, then random pixels.
#include <gtest/gtest.h>

#include <random>

#include "FastTestSupport.h"

namespace {

constexpr std::size_t kLinePixels = 4099; // odd: lines end inside a block
constexpr std::size_t kRandomPixels = 4000000;

const std::vector<std::uint16_t> &SweepPixels() {
    static const std::vector<std::uint16_t> pixels = [] {
        const std::uint16_t held[] = {0,      1,      255,    256,    257,    0x7FFF, 0x8000, 0xFEFF,
                                      0xFF00, 0xFFFE, 0xFFFF, 0x1234, 0x5A5A, 0x9C40, 0xC001, 0xE0E0};
        constexpr std::size_t kHeld = sizeof held / sizeof held[0];
        std::vector<std::uint16_t> made;
        for (int c = 0; c < 3; ++c)
            for (std::size_t h = 0; h < kHeld; ++h)
                for (std::uint32_t v = 0; v < 65536; ++v) {
                    std::uint16_t pixel[3] = {held[h], held[(h + 5) % kHeld], held[h]};
                    pixel[c] = static_cast<std::uint16_t>(v);
                    made.insert(made.end(), pixel, pixel + 3);
                }
        std::mt19937 random(16);
        std::uniform_int_distribution<int> sample(0, 65535);
        while (made.size() / 3 < kRandomPixels || made.size() / 3 % kLinePixels != 0)
            made.push_back(static_cast<std::uint16_t>(sample(random)));
        return made;
    }();
    return pixels;
}

class Sweep16 : public tintara::test::ProfileOnTargetTest {};

TEST_P(Sweep16, EveryValueOfEachChannelAndRandomPixelsInBothOrders) {
    for (bool bgr : {false, true})
        EXPECT_EQ(tintara::test::Compare16(Engine(), TargetUnderTest(), SweepPixels(), kLinePixels, bgr), "")
            << (bgr ? "B,G,R" : "R,G,B");
}

// The kernels' channel sums against ChannelSum, bit for bit, on the same
// pixels.
TEST_P(Sweep16, ChannelSumsEqualTheReference) {
    EXPECT_EQ(tintara::test::CompareSums16(Engine(), TargetUnderTest(), SweepPixels(), true), "");
}

INSTANTIATE_TEST_SUITE_P(Targets, Sweep16, testing::ValuesIn(tintara::test::EveryTargetAndProfile()),
                         tintara::test::ProfileOnTargetName);

} // namespace
