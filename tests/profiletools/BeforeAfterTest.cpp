// The before/after picture: the scan's device values as they are, the
// corrected image converted to sRGB by Little CMS from the space the profile
// records, or from sRGB when it records none.
#include <cairo.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "TempProfile.h"
#include "colour/ColourSpace.h"
#include "imageio/ImageIO.h"
#include "profile/plot/BeforeAfter.h"
#include "profile/plot/PictureFile.h"
#include "profile/plot/ProfilePlot.h"

namespace {

using tintara::colour::Space;

// Writes two flat 16-bit TIFFs, lets WriteBeforeAfter join them into one PNG, and compares a pixel
// of each half with numbers worked out apart from it. The scan's pixel must equal its samples
// merely scaled to 8 bits, while the corrected one must equal what Little CMS gives for the
// profile's space. Both images stay the same while the profile's [Tintara] section changes, so a
// difference between the rounds can come from the recorded space alone.
constexpr std::uint32_t kSide = 16;

std::string FlatImage16(const tintara::test::TempDir &dir, const std::string &name, const std::uint16_t *rgb) {
    tintara::imageio::Image image;
    image.info.format = tintara::imageio::ImageFormat::Tiff;
    image.info.width = image.info.height = kSide;
    image.info.bitsPerSample = 16;
    image.info.channels = 3;
    // The copy below puts pixel i at byte 6 * i (three samples of two bytes), so it relies on rows
    // without padding: 16 pixels make 96 bytes.
    image.pixels.resize(image.info.RowBytes() * kSide);
    for (std::size_t i = 0; i < std::size_t(kSide) * kSide; ++i)
        std::memcpy(&image.pixels[6 * i], rgb, 6);
    tintara::imageio::WriteOptions options;
    options.format = tintara::imageio::ImageFormat::Tiff;
    const std::string path = dir.Path() + "/" + name;
    std::string error;
    EXPECT_TRUE(tintara::imageio::WriteImage(path, image, options, error)) << error;
    return path;
}

std::uint32_t Pixel(cairo_surface_t *image, int x, int y) {
    std::uint32_t pixel;
    // Rows are found by Cairo's stride, which may be wider than 4 * width. The mask drops the top
    // byte, which is alpha or unused depending on the PNG's format.
    std::memcpy(&pixel, cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image) + 4 * x,
                sizeof pixel);
    return pixel & 0xFFFFFFu;
}

// One level of tolerance per channel absorbs a different rounding on the way to 8 bits.
void ExpectNear(std::uint32_t pixel, const int *rgb, const std::string &what) {
    EXPECT_NEAR(int(pixel >> 16 & 0xFF), rgb[0], 1) << what;
    EXPECT_NEAR(int(pixel >> 8 & 0xFF), rgb[1], 1) << what;
    EXPECT_NEAR(int(pixel & 0xFF), rgb[2], 1) << what;
}

TEST(BeforeAfter, ScanAsItIsCorrectedFromTheProfilesSpaceToSrgb) {
    tintara::test::TempDir dir;
    const std::uint16_t scanRgb[3] = {40000, 20000, 10000};
    // A muted colour inside both gamuts, whose numbers mean different colours
    // in the two spaces.
    const std::uint16_t muted[3] = {30000, 32000, 26000};
    const std::string scan = FlatImage16(dir, "scan.tif", scanRgb);
    const std::string corrected = FlatImage16(dir, "corrected.tif", muted);
    // An identity matrix and no coefficient sections: the picture is expected even from so bare a
    // profile.
    const std::string matrix = "[Matrix]\nT0=1\nT1=0\nT2=0\nT3=0\nT4=1\nT5=0\nT6=0\nT7=0\nT8=1\n";
    const struct {
        const char *tintaraSection;
        Space space;
    } cases[] = {{"[Tintara]\nSpace=prophoto\n", Space::ProPhoto}, {"", Space::Srgb}};
    for (const auto &c : cases) {
        const std::string profile = dir.Write("profile.ini", matrix + c.tintaraSection);
        const std::string out = dir.Path() + "/before-after.png";
        std::string error;
        ASSERT_TRUE(tintara::plot::WriteBeforeAfter(scan, corrected, profile, out, error)) << error;

        cmsHPROFILE from = tintara::colour::CreateSpaceProfile(c.space);
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        // Doubles keep the reference free of rounding until the single step to 8 bits below.
        cmsHTRANSFORM transform =
            cmsCreateTransform(from, TYPE_RGB_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        const double in[3] = {muted[0] / 65535.0, muted[1] / 65535.0, muted[2] / 65535.0};
        double shown[3];
        cmsDoTransform(transform, in, shown, 1);
        // The handles are released before the assertion that may leave the test.
        cmsDeleteTransform(transform);
        cmsCloseProfile(srgb);
        cmsCloseProfile(from);
        int expected[3];
        ASSERT_TRUE(shown[0] > 0 && shown[1] < 1) << "inside sRGB, so that the case tells the spaces apart";
        for (int k = 0; k < 3; ++k)
            expected[k] = static_cast<int>(std::lround(std::clamp(shown[k], 0.0, 1.0) * 255.0));

        cairo_surface_t *image = cairo_image_surface_create_from_png(out.c_str());
        // Cairo reports an unreadable PNG through the surface's status, not by a null pointer.
        ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
        const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
        // Dividing by 257 gives 155.6, 77.8 and 38.9.
        const int scan8[3] = {156, 78, 39}; // the 16-bit samples rounded to 8 bits
        // The scan is sampled in the bottom left corner, the corrected image in the bottom right
        // one.
        ExpectNear(Pixel(image, 0, height - 1), scan8, std::string("scan, ") + c.tintaraSection);
        ExpectNear(Pixel(image, width - 1, height - 1), expected, std::string("corrected, ") + c.tintaraSection);
        cairo_surface_destroy(image);
    }
    tintara::plot::ReleaseDrawingCaches(); // the font caches, for the leak checkers
}

} // namespace
