// The picture of where a chart was measured: the scan enlarged until its
// patches are clearly visible (or reduced to fit a screen), the text below
// it and never over it, wrapped to fit, and a picture also when the chart
// was not found, with the fields tried.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "FitTestSupport.h"
#include "fit/ChartDiagnostic.h"
#include "imageio/ImageIO.h"
#include "measure/SyntheticScanner.h"
#include "profile/plot/PictureFile.h"

namespace {

using fittest::ScratchDir;
namespace fit = tintara::fit;
namespace measure = tintara::measure;
using tintara::imageio::Image;

constexpr std::uint32_t kCell = 24;

// The font caches drawing leaves, freed at the end of each test for the
// leak checkers.
struct DrawingCaches {
    ~DrawingCaches() { tintara::plot::ReleaseDrawingCaches(); }
};

// An 8-bit scan of a ColorChecker filling it, 6 x 4 cells of kCell pixels
// with black gaps of 4 pixels between the patches.
Image Scan(std::uint32_t cell = kCell) {
    const std::vector<measure::Patch> patches = measure::ColorChecker24();
    std::vector<measure::Patch> scanned = patches;
    measure::ScanPatches(measure::DefaultFlatbed(), scanned, 0.0, 1);
    Image image;
    image.info.width = 6 * cell;
    image.info.height = 4 * cell;
    image.info.channels = 3;
    image.info.bitsPerSample = 8;
    image.pixels.assign(image.info.RowBytes() * image.info.height, 9);
    for (std::uint32_t y = 0; y < image.info.height; ++y)
        for (std::uint32_t x = 0; x < image.info.width; ++x) {
            if (x % cell < 2 || x % cell >= cell - 2 || y % cell < 2 || y % cell >= cell - 2)
                continue;
            const measure::Patch &patch = scanned[(y / cell) * 6 + x / cell];
            for (int c = 0; c < 3; ++c)
                image.pixels[(std::size_t(y) * image.info.width + x) * 3 + c] =
                    std::uint8_t(std::lround(patch.rgb[c] * 255.0));
        }
    return image;
}

fit::ChartDiagnostic Measured(const Image &scan, const std::vector<std::string> &caption) {
    fit::ChartDiagnostic what;
    std::string error;
    // A plain grid: its cells are the scan's sixths and quarters, as drawn.
    EXPECT_TRUE(measure::ParseChartLayout("grid:6x4", what.layout, error)) << error;
    what.measured = true;
    const double w = scan.info.width, h = scan.info.height;
    const double corners[8] = {0, 0, w, 0, w, h, 0, h};
    for (int i = 0; i < 4; ++i) {
        what.corners.x[i] = corners[2 * i];
        what.corners.y[i] = corners[2 * i + 1];
    }
    // Flagged: the first two rows, each with a short reason.
    for (const char *row : {"A", "B"})
        for (int column = 1; column <= 6; ++column) {
            what.chart.flagged.push_back(row + std::to_string(column));
            what.chart.flagReasons.push_back("dust?");
        }
    what.caption = caption;
    return what;
}

Image Drawn(const std::string &path) {
    Image picture;
    std::string error;
    EXPECT_TRUE(tintara::imageio::ReadImage(path, picture, error)) << error;
    return picture;
}

const std::uint8_t *Pixel(const Image &picture, std::uint32_t x, std::uint32_t y) {
    return &picture.pixels[(std::size_t(y) * picture.info.width + x) * picture.info.channels];
}

// The scan's part of the picture, row by row.
std::vector<std::uint8_t> ScanArea(const Image &picture, const fit::DiagnosticGeometry &g) {
    std::vector<std::uint8_t> area;
    for (std::uint32_t y = g.scanY; y < g.scanY + g.scanHeight; ++y)
        area.insert(area.end(), Pixel(picture, g.scanX, y), Pixel(picture, g.scanX + g.scanWidth, y));
    return area;
}

TEST(ChartDiagnostic, SmallScansAreEnlargedUntilEachPatchIsClearlyVisible) {
    DrawingCaches caches;
    struct Case {
        std::uint32_t cell, enlarge, reduce;
    } cases[] = {{8, 4, 1}, {16, 2, 1}, {24, 2, 1}, {32, 1, 1}, {100, 1, 1}, {300, 1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cell);
        const Image scan = Scan(c.cell);
        const fit::DiagnosticScale scale =
            fit::ChooseDiagnosticScale(scan.info.width, scan.info.height, Measured(scan, {}));
        EXPECT_EQ(scale.enlarge, c.enlarge);
        EXPECT_EQ(scale.reduce, c.reduce);
    }
    // Enlarged so far only as the longest side allows.
    fit::ChartDiagnostic what = Measured(Scan(), {});
    EXPECT_EQ(fit::ChooseDiagnosticScale(1500, 100, what).enlarge, 1u);
    EXPECT_EQ(fit::ChooseDiagnosticScale(700, 100, what).enlarge, 2u);

    // Each patch shows in its colour, enlarged pixel for pixel.
    ScratchDir dir;
    const Image scan = Scan();
    fit::DiagnosticGeometry g;
    std::string error;
    ASSERT_TRUE(fit::WriteChartDiagnostic(dir.Path("d.png"), scan, what, error, &g)) << error;
    EXPECT_EQ(g.scale.enlarge, 2u);
    EXPECT_EQ(g.scanWidth, 2 * scan.info.width);
    const Image picture = Drawn(dir.Path("d.png"));
    ASSERT_EQ(picture.info.width, g.width);
    ASSERT_EQ(picture.info.height, g.height);
    // A1, flagged, outlined in magenta; C1 in green. The sampled area's left
    // edge is a fifth into the cell.
    auto outlineAt = [&](std::uint32_t cell) {
        const std::uint32_t x = g.scanX + 2 * ((cell % 6) * kCell) + 2 * kCell / 5;
        return Pixel(picture, x, g.scanY + 2 * ((cell / 6) * kCell + kCell / 2));
    };
    EXPECT_TRUE(outlineAt(0)[0] > 200 && outlineAt(0)[1] < 80 && outlineAt(0)[2] > 150);
    EXPECT_TRUE(outlineAt(12)[0] < 100 && outlineAt(12)[1] > 200);
    for (std::uint32_t cell = 0; cell < 24; ++cell) {
        // Three fifths into the cell: inside the sampled area, clear of its
        // outline and below its name.
        const std::uint32_t sx = (cell % 6) * kCell + kCell * 3 / 5, sy = (cell / 6) * kCell + kCell * 3 / 5;
        const std::uint8_t *shown = Pixel(picture, g.scanX + 2 * sx, g.scanY + 2 * sy);
        const std::uint8_t *in = &scan.pixels[(std::size_t(sy) * scan.info.width + sx) * 3];
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(shown[ch], in[ch], 1) << cell;
    }
}

TEST(ChartDiagnostic, TextGoesBelowTheScanAndFitsThePicture) {
    DrawingCaches caches;
    ScratchDir dir;
    const Image scan = Scan();
    const std::string word = "--corners 12.5,13.25,1200.75,14,1201,900.5,11,899 ";
    std::string longCaption;
    for (int i = 0; i < 12; ++i)
        longCaption += word;
    longCaption += std::string(200, 'x'); // one word wider than the picture
    fit::DiagnosticGeometry shortG, longG;
    std::string error;
    ASSERT_TRUE(
        fit::WriteChartDiagnostic(dir.Path("short.png"), scan, Measured(scan, {"scan.tif"}), error, &shortG));
    fit::ChartDiagnostic wordy = Measured(scan, {longCaption, "second line"});
    for (std::string &reason : wordy.chart.flagReasons)
        reason = "its pixels vary widely (spread 0.05): does the grid lie on the patches? " + word + word;
    ASSERT_TRUE(fit::WriteChartDiagnostic(dir.Path("long.png"), scan, wordy, error, &longG)) << error;
    const Image shortPicture = Drawn(dir.Path("short.png")), longPicture = Drawn(dir.Path("long.png"));
    // The same scan where it was, the text only lengthening the picture.
    EXPECT_EQ(longG.width, shortG.width);
    EXPECT_GT(longG.height, shortG.height + 10 * 17);
    EXPECT_EQ(longG.scanY, shortG.scanY);
    // The same patches are flagged in both, so the outlines agree: what
    // differs is text, below.
    EXPECT_EQ(ScanArea(longPicture, longG), ScanArea(shortPicture, shortG));
    // Nothing drawn in the last pixels of any row below the scan: the text fits.
    for (std::uint32_t y = longG.scanY + longG.scanHeight; y < longG.height; ++y)
        for (std::uint32_t x = longG.width - 4; x < longG.width; ++x) {
            const std::uint8_t *p = Pixel(longPicture, x, y);
            EXPECT_TRUE(p[0] == 0x20 && p[1] == 0x20 && p[2] == 0x20) << x << "," << y;
        }
    // And something is written below the scan.
    std::size_t lit = 0;
    for (std::uint32_t y = longG.scanY + longG.scanHeight; y < longG.height; ++y)
        for (std::uint32_t x = 0; x < longG.width; ++x)
            lit += Pixel(longPicture, x, y)[0] > 0x80;
    EXPECT_GT(lit, 1000u);
}

// Not found: the scan with its grid, each field tried outlined and listed.
TEST(ChartDiagnostic, DrawnWhenTheChartWasNotFound) {
    DrawingCaches caches;
    ScratchDir dir;
    const Image scan = Scan();
    fit::ChartDiagnostic what;
    std::string error;
    ASSERT_TRUE(measure::ParseChartLayout("colorchecker24", what.layout, error));
    measure::ChartSearch search;
    measure::ChartPlacement tried;
    const double corners[8] = {10, 10, 130, 10, 130, 90, 10, 90};
    for (int i = 0; i < 4; ++i) {
        tried.corners.x[i] = corners[2 * i];
        tried.corners.y[i] = corners[2 * i + 1];
    }
    tried.score = 31.25;
    search.candidates = {tried};
    what.candidates = fit::CandidatesTried(search, false);
    ASSERT_EQ(what.candidates.size(), 1u);
    EXPECT_EQ(what.candidates[0].why,
              "turned 0\u00b0: its colours do not fit the reference (misfit 31.2 dE)");
    what.caption = {"found no chart of layout colorchecker24 in scan.png"};
    fit::DiagnosticGeometry g;
    ASSERT_TRUE(fit::WriteChartDiagnostic(dir.Path("none.png"), scan, what, error, &g)) << error;
    const Image picture = Drawn(dir.Path("none.png"));
    // The candidate's top edge, dashed orange, at y = 10 of the scan.
    std::size_t orange = 0;
    for (std::uint32_t x = g.scanX + 20 * 2; x < g.scanX + 130 * 2; ++x) {
        const std::uint8_t *p = Pixel(picture, x, g.scanY + 10 * g.scale.enlarge);
        orange += p[0] > 200 && p[1] > 110 && p[1] < 190 && p[2] < 80;
    }
    EXPECT_GT(orange, 40u);
    // The grid's labels in the margin above the scan.
    std::size_t labels = 0;
    for (std::uint32_t y = 0; y < g.scanY; ++y)
        for (std::uint32_t x = 0; x < g.width; ++x)
            labels += Pixel(picture, x, y)[0] > 0x80;
    EXPECT_GT(labels, 20u);
}

} // namespace
