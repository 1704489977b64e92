// The fit's patch plot shows colours as Little CMS makes them in sRGB, laid
// out as the chart is.
#include <cairo.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FitTestSupport.h"
#include "colour/ColourSpace.h"
#include "fit/FitPlot.h"
#include "measure/Measurements.h"
#include "profile/plot/PictureFile.h"

namespace {

using tintara::colour::Space;

// sRGB of count colours in the given input format, as doubles through Little
// CMS and clamped: the reference the plot's 8-bit values must come within a
// step of.
std::vector<int> ExpectedSrgb(cmsHPROFILE from, cmsUInt32Number format, const std::vector<double> &in) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(from, format, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    std::vector<double> out(in.size());
    cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 3));
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(from);
    std::vector<int> bytes;
    for (double v : out)
        bytes.push_back(static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)));
    return bytes;
}

struct Found {
    double x = 0, y = 0; // centroid
    std::size_t pixels = 0;
};

bool Holds(cairo_surface_t *image, int x, int y, const int *rgb) {
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(image) || y >= cairo_image_surface_get_height(image))
        return false;
    std::uint32_t pixel;
    std::memcpy(&pixel, cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image) + 4 * x,
                sizeof pixel);
    const int got[3] = {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
    return std::abs(got[0] - rgb[0]) <= 1 && std::abs(got[1] - rgb[1]) <= 1 && std::abs(got[2] - rgb[2]) <= 1;
}

// Where the picture holds the colour (each channel within one step) over an
// area: the pixel and those four away on each side, which the strokes of
// the labels never span.
Found FindColour(cairo_surface_t *image, const int *rgb) {
    Found found;
    for (int y = 0; y < cairo_image_surface_get_height(image); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(image); ++x)
            if (Holds(image, x, y, rgb) && Holds(image, x - 4, y, rgb) && Holds(image, x + 4, y, rgb) &&
                Holds(image, x, y - 4, rgb) && Holds(image, x, y + 4, rgb)) {
                found.x += x;
                found.y += y;
                ++found.pixels;
            }
    if (found.pixels) {
        found.x /= double(found.pixels);
        found.y /= double(found.pixels);
    }
    return found;
}

TEST(FitPlot, ColourCheckerPatchesInSrgbAsLittleCmsGivesThemSixByFour) {
    tintara::measure::ChartLayout layout;
    std::string error;
    ASSERT_TRUE(tintara::measure::ParseChartLayout("colorchecker24", layout, error));
    // References: a mid grey first, then colours all different; corrected:
    // a saturated ProPhoto green (outside sRGB: clipped) first, then others.
    std::vector<tintara::measure::Patch> patches(24);
    std::vector<double> referenceLab, corrected;
    for (int i = 0; i < 24; ++i) {
        patches[i].name = layout.names[i];
        const double lab[3] = {i == 0 ? 50.0 : 30.0 + 2.0 * i, i == 0 ? 0.0 : 40.0 * std::cos(i),
                               i == 0 ? 0.0 : 40.0 * std::sin(i)};
        std::copy(lab, lab + 3, patches[i].lab);
        referenceLab.insert(referenceLab.end(), lab, lab + 3);
        const double rgb[3] = {i == 0 ? 0.0 : 0.1 + 0.03 * i, i == 0 ? 1.0 : 0.8 - 0.02 * i, i == 0 ? 0.0 : 0.5};
        corrected.insert(corrected.end(), rgb, rgb + 3);
    }
    const std::vector<int> referenceSrgb = ExpectedSrgb(cmsCreateLab4Profile(nullptr), TYPE_Lab_DBL, referenceLab);
    const std::vector<int> correctedSrgb =
        ExpectedSrgb(tintara::colour::CreateSpaceProfile(Space::ProPhoto), TYPE_RGB_DBL, corrected);
    ASSERT_EQ(correctedSrgb[0], 0); // the green is clipped, not wrapped or left out of range
    ASSERT_EQ(correctedSrgb[2], 0);

    fittest::ScratchFile png("plot.png");
    const tintara::fit::PlotPass pass{"16-bit pass", corrected, std::vector<double>(24, 0.5)};
    ASSERT_TRUE(tintara::fit::WritePlot(png.Path(), patches, &layout, {pass}, Space::ProPhoto, "plot", error))
        << error;
    cairo_surface_t *image = cairo_image_surface_create_from_png(png.Path().c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    std::vector<Found> cells;
    for (int i = 0; i < 24; ++i) {
        const Found reference = FindColour(image, &referenceSrgb[3 * i]);
        const Found correct = FindColour(image, &correctedSrgb[3 * i]);
        EXPECT_GT(reference.pixels, 400u) << "reference of patch " << i;
        EXPECT_GT(correct.pixels, 400u) << "corrected colour of patch " << i;
        // The corrected half lies right of the reference, level with it.
        EXPECT_GT(correct.x, reference.x) << i;
        EXPECT_NEAR(correct.y, reference.y, 1.0) << i;
        cells.push_back(reference);
    }
    cairo_surface_destroy(image);
    tintara::plot::ReleaseDrawingCaches(); // the font caches, for the leak checkers
    // Six to a row, four rows: a row shares its height, a column its place.
    for (int i = 0; i < 24; ++i) {
        const Found &first = cells[static_cast<std::size_t>(i / 6 * 6)], &top = cells[static_cast<std::size_t>(i % 6)];
        EXPECT_NEAR(cells[i].y, first.y, 1.0) << i;
        EXPECT_NEAR(cells[i].x, top.x, 1.0) << i;
        if (i % 6) {
            EXPECT_GT(cells[i].x, cells[i - 1].x + 20) << i;
        }
        if (i >= 6) {
            EXPECT_GT(cells[i].y, cells[i - 6].y + 20) << i;
        }
    }
}

} // namespace
