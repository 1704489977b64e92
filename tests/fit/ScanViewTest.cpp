// The scan as the page and the diagnostic show it: whole-pixel reductions
// to the longest side asked for, partial boxes at the edges, 16-bit and
// 8-bit samples alike, and the colours as the space shows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fit/ScanView.h"

namespace tintara {
namespace {

using imageio::Image;

TEST(ScanView, ReducesByTheSmallestWholeFactorThatFits) {
    struct Case {
        std::uint32_t width, height, longest, reduce;
    };
    const Case cases[] = {
        {568, 352, 1600, 1}, {1600, 900, 1600, 1},  {1601, 900, 1600, 2}, {900, 3200, 1600, 2},
        {3201, 10, 1600, 3}, {9088, 5632, 1600, 6}, {0, 0, 1600, 1},      {5000, 5000, 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fit::ViewReduction(c.width, c.height, c.longest), c.reduce)
            << c.width << " x " << c.height << " to " << c.longest;
}

Image Pixels(std::uint32_t width, std::uint32_t height, unsigned bits, std::uint32_t channels,
             const std::vector<std::uint16_t> &samples) {
    Image image;
    image.info.width = width;
    image.info.height = height;
    image.info.channels = channels;
    image.info.bitsPerSample = bits;
    image.pixels.assign(image.info.RowBytes() * height, 0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (bits == 16)
            std::memcpy(image.pixels.data() + 2 * i, &samples[i], 2);
        else
            image.pixels[i] = std::uint8_t(samples[i]);
    }
    return image;
}

TEST(ScanView, BoxesAtTheEdgeAreMeansOfThePixelsTheyHold) {
    // 3 x 1, reduced twice: black and white together, then one colour alone;
    // an extra channel (alpha) is no colour.
    for (unsigned bits : {8u, 16u}) {
        const std::uint16_t one = bits == 16 ? 257 : 1;
        const Image scan =
            Pixels(3, 1, bits, 4,
                   {0, 0, 0, 9, std::uint16_t(255 * one), std::uint16_t(255 * one), std::uint16_t(255 * one),
                    0, std::uint16_t(51 * one), std::uint16_t(102 * one), std::uint16_t(153 * one), 77});
        const fit::ScanView view = fit::MakeScanView(scan, 2, colour::Space::Srgb);
        ASSERT_EQ(view.width, 2u);
        ASSERT_EQ(view.height, 1u);
        ASSERT_EQ(view.srgb.size(), 6u);
        // sRGB shown as sRGB: the mean of 0 and 255 (127.5) and the colour itself, within a code.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(view.srgb[c], 128, 1) << bits << " bits, channel " << c;
        EXPECT_NEAR(view.srgb[3], 51, 1) << bits;
        EXPECT_NEAR(view.srgb[4], 102, 1) << bits;
        EXPECT_NEAR(view.srgb[5], 153, 1) << bits;
    }
}

TEST(ScanView, ShowsTheRgbAsTheSpaceItIsEncodedIn) {
    // A grey of code 100: as sRGB it is itself; as ProPhoto (its own tone
    // curve) another grey, still neutral.
    const Image scan = Pixels(1, 1, 8, 3, {100, 100, 100});
    const fit::ScanView srgb = fit::MakeScanView(scan, 1, colour::Space::Srgb);
    const fit::ScanView prophoto = fit::MakeScanView(scan, 1, colour::Space::ProPhoto);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(srgb.srgb[c], 100, 1);
    EXPECT_GT(std::abs(int(prophoto.srgb[0]) - 100), 3);
    EXPECT_NEAR(prophoto.srgb[1], prophoto.srgb[0], 1);
    EXPECT_NEAR(prophoto.srgb[2], prophoto.srgb[0], 1);
}

} // namespace
} // namespace tintara
