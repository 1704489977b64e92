// An RGB PNG with a colour key (tRNS) keeps its transparency: it is read as
// RGBA with alpha 0 exactly on the key colour, its colours are corrected as
// the exported pass corrects them, and it is written as RGBA.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

#include "ToolTestSupport.h"

namespace {

using namespace tooltest;

// Puts the key colour on every fifth pixel, and a colour one off the key
// (which must stay opaque) on the pixel after each.
Image WithKeyColour(Image image, const std::uint16_t key[3]) {
    const std::size_t sampleBytes = image.info.BytesPerSample();
    const std::size_t pixels = std::size_t(image.info.width) * image.info.height;
    for (std::size_t p = 0; p + 1 < pixels; p += 5)
        for (int c = 0; c < 3; ++c) {
            const std::uint16_t nearKey = static_cast<std::uint16_t>(c == 1 ? key[c] ^ 1 : key[c]);
            if (sampleBytes == 1) {
                image.pixels[p * 3 + c] = static_cast<std::uint8_t>(key[c]);
                image.pixels[(p + 1) * 3 + c] = static_cast<std::uint8_t>(nearKey);
            } else {
                std::memcpy(&image.pixels[(p * 3 + c) * 2], &key[c], 2);
                std::memcpy(&image.pixels[((p + 1) * 3 + c) * 2], &nearKey, 2);
            }
        }
    return image;
}

bool IsKey(const Image &rgb, std::size_t pixel, const std::uint16_t key[3]) {
    for (int c = 0; c < 3; ++c)
        if (SampleAt(rgb, pixel * 3 + c) != key[c])
            return false;
    return true;
}

TEST(ColourKey, TransparencyInIsTransparencyOut) {
    const std::string profile = ExampleProfile("example.ini");
    for (std::uint32_t bits : {8u, 16u}) {
        SCOPED_TRACE(bits);
        ScratchDir dir;
        PngLayout layout;
        layout.hasColourKey = true;
        const std::uint16_t key8[3] = {12, 200, 77}, key16[3] = {3084, 51400, 19789};
        const std::uint16_t *key = bits == 8 ? key8 : key16;
        std::memcpy(layout.colourKey, key, sizeof layout.colourKey);
        const Image rgb = WithKeyColour(RandomImage(23, 9, bits, 3, 11), key);
        WritePngDirect(dir.Path("in.png"), rgb, layout);

        RunResult run = RunTool({"correct", "-q", "-p", profile, "-o", dir.Path("out.png"), dir.Path("in.png")});
        ASSERT_EQ(run.status, 0) << run.err;
        Image result;
        std::string error;
        ASSERT_TRUE(tintara::imageio::ReadImage(dir.Path("out.png"), result, error)) << error;
        ASSERT_EQ(result.info.channels, 4u);
        ASSERT_EQ(result.info.bitsPerSample, bits);

        const std::uint32_t opaque = bits == 8 ? 0xFFu : 0xFFFFu;
        const std::size_t pixels = std::size_t(rgb.info.width) * rgb.info.height;
        std::size_t keyed = 0;
        for (std::size_t p = 0; p < pixels; ++p) {
            const bool isKey = IsKey(rgb, p, key);
            keyed += isKey;
            ASSERT_EQ(SampleAt(result, p * 4 + 3), isKey ? 0u : opaque) << "pixel " << p;
        }
        EXPECT_GT(keyed, 0u);
        EXPECT_EQ(PackedRGB(result), ExportedPass(rgb, profile, false));
    }
}

} // namespace
