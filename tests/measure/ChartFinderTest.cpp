// Finding a chart in a scan: charts rendered through the synthetic scanner
// in every turn, mirrored, tilted, on paper with a frame and labels, found
// where they are (the patches measured there as with the true corners) or
// refused with the reason.
#include "measure/ChartFinder.h"
#include "measure/Measurements.h"
#include "measure/SyntheticScanner.h"

#include "imageio/ImageIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tintara::measure {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Scene {
    double cell = 12; // pixels a cell side
    int turn = 0;     // degrees clockwise, after mirroring
    bool mirrored = false;
    double tilt = 0;                 // degrees clockwise, on top of the turn
    bool paper = false;              // a margin of paper round the field...
    bool frame = false;              // ...a dark frame on it...
    bool labels = false;             // ...and row and column labels
    double offsetX = 0, offsetY = 0; // the chart's centre from the image's
    bool blank = false;              // no patches: the paper (or lid) only
};

struct Rendered {
    imageio::Image image;
    Corners corners; // the true ones, in the layout's order
};

// The chart in its own frame, field at [0, w] x [0, h]: the colour at (x, y).
void ChartColour(const ChartLayout &layout, const std::vector<Patch> &cells, const Scene &scene, double x,
                 double y, double rgb[3]) {
    const unsigned rows = layout.rows + unsigned(layout.strips.size());
    const double w = scene.cell * layout.columns, h = scene.cell * rows, c = scene.cell;
    const auto set = [&](double r, double g, double b) {
        rgb[0] = r;
        rgb[1] = g;
        rgb[2] = b;
    };
    set(0.30, 0.31, 0.34); // the scanner's lid
    const double paper = 2.2 * c;
    if (scene.paper && x >= -paper && x < w + paper && y >= -paper && y < h + paper) {
        set(0.93, 0.92, 0.89);
        // A frame two pixels wide, 0.4 of a cell outside the field.
        const double f0 = 0.4 * c, f1 = f0 + 2;
        const bool outside = x < -f0 || x >= w + f0 || y < -f0 || y >= h + f0;
        const bool inside = x >= -f1 && x < w + f1 && y >= -f1 && y < h + f1;
        if (scene.frame && outside && inside)
            set(0.1, 0.1, 0.1);
        // A dark blob, like a letter, beside each row and above each column.
        if (scene.labels) {
            const double lx = x + 1.3 * c, ly = y + 1.3 * c;
            if (lx >= 0 && lx < 0.5 * c && y >= 0 && y < h && std::fmod(y, c) > 0.3 * c &&
                std::fmod(y, c) < 0.7 * c)
                set(0.15, 0.12, 0.1);
            if (ly >= 0 && ly < 0.5 * c && x >= 0 && x < w && std::fmod(x, c) > 0.25 * c &&
                std::fmod(x, c) < 0.65 * c)
                set(0.15, 0.12, 0.1);
        }
    }
    if (scene.blank || x < 0 || x >= w || y < 0 || y >= h)
        return;
    const auto row = unsigned(y / c);
    const unsigned perRow = row < layout.rows ? layout.columns : layout.strips[row - layout.rows].cells;
    std::size_t index = row < layout.rows ? std::size_t(row) * layout.columns : layout.names.size();
    for (unsigned s = layout.rows; s < row; ++s)
        index += layout.strips[s - layout.rows].cells;
    index += unsigned(x / w * perRow);
    for (int k = 0; k < 3; ++k)
        rgb[k] = cells[index].rgb[k];
}

Rendered Render(const ChartLayout &layout, const std::vector<Patch> &cells, const Scene &scene) {
    const unsigned rows = layout.rows + unsigned(layout.strips.size());
    const double w = scene.cell * layout.columns, h = scene.cell * rows;
    const double a = (scene.turn + scene.tilt) * kPi / 180.0, cs = std::cos(a), sn = std::sin(a);
    const double extent = std::hypot(w, h) + 5.0 * scene.cell;
    Rendered out;
    imageio::ImageInfo &info = out.image.info;
    info.width = std::uint32_t(extent + 2 * std::fabs(scene.offsetX));
    info.height = std::uint32_t(extent + 2 * std::fabs(scene.offsetY));
    info.bitsPerSample = 16;
    info.channels = 3;
    out.image.pixels.resize(info.RowBytes() * info.height);
    const double cx = info.width / 2.0 + scene.offsetX, cy = info.height / 2.0 + scene.offsetY;
    // Chart frame to image: about the field's centre, mirrored, then turned.
    const auto forward = [&](double x, double y, double &ix, double &iy) {
        double px = x - w / 2, py = y - h / 2;
        if (scene.mirrored)
            px = -px;
        ix = cx + px * cs - py * sn;
        iy = cy + px * sn + py * cs;
    };
    const double u[4] = {0, w, w, 0}, v[4] = {0, 0, h, h};
    for (int i = 0; i < 4; ++i)
        forward(u[i], v[i], out.corners.x[i], out.corners.y[i]);
    out.corners.mirrored = scene.mirrored;
    NoiseSource noise(7);
    for (std::uint32_t y = 0; y < info.height; ++y)
        for (std::uint32_t x = 0; x < info.width; ++x) {
            // The mean of 3 x 3 points in the pixel: edges blur as a lens blurs them.
            double rgb[3] = {};
            for (int sy = 0; sy < 3; ++sy)
                for (int sx = 0; sx < 3; ++sx) {
                    const double dx = x + (sx + 0.5) / 3 - cx, dy = y + (sy + 0.5) / 3 - cy;
                    double px = dx * cs + dy * sn, py = -dx * sn + dy * cs;
                    if (scene.mirrored)
                        px = -px;
                    double point[3];
                    ChartColour(layout, cells, scene, px + w / 2, py + h / 2, point);
                    for (int c = 0; c < 3; ++c)
                        rgb[c] += point[c] / 9;
                }
            for (int c = 0; c < 3; ++c) {
                const double value = std::min(1.0, std::max(0.0, rgb[c] + 0.002 * noise.Gaussian()));
                const auto code = std::uint16_t(std::lround(value * 65535.0));
                std::memcpy(out.image.pixels.data() + y * info.RowBytes() + (x * 3 + std::uint32_t(c)) * 2,
                            &code, 2);
            }
        }
    return out;
}

// The layout's cells, scanned, in its order; the references are the same
// patches with their Lab.
std::vector<Patch> Cells(const std::string &layoutName) {
    if (layoutName == "colorchecker24") {
        std::vector<Patch> patches = ColorChecker24();
        ScanPatches(DefaultFlatbed(), patches, 0.0, 1);
        return patches;
    }
    std::vector<Patch> target = It8LikeTarget(288, 11);
    ScanPatches(DefaultFlatbed(), target, 0.0, 1);
    // The field row by row, then the grey scale.
    std::rotate(target.begin(), target.begin() + 24, target.end());
    return target;
}

TEST(ChartFinder, FindsChartsHoweverTheyLie) {
    struct Case {
        const char *layout;
        Scene scene;
    };
    const Case cases[] = {
        {"colorchecker24", {16, 0, false, 0, false, false, false, 0, 0, false}},
        {"colorchecker24", {16, 90, false, 0, false, false, false, 0, 0, false}},
        {"colorchecker24", {16, 180, false, 0, false, false, false, 0, 0, false}},
        {"colorchecker24", {16, 270, false, 0, false, false, false, 0, 0, false}},
        {"colorchecker24", {16, 0, true, 0, false, false, false, 0, 0, false}},
        {"colorchecker24", {16, 90, true, 2.5, false, false, false, 0, 0, false}},
        {"colorchecker24", {16, 0, false, -3, true, true, true, 0, 0, false}},
        {"colorchecker24", {16, 270, false, 2, true, true, true, 30, -20, false}},
        {"it8", {10, 0, false, 0, true, true, true, 0, 0, false}},
        {"it8", {10, 90, false, 0, false, false, false, 0, 0, false}},
        {"it8", {10, 180, false, 2.5, false, false, false, 0, 0, false}},
        {"it8", {10, 270, true, 0, false, false, false, 0, 0, false}},
        {"it8", {10, 0, true, -2, true, true, true, -25, 15, false}},
        {"it8", {10, 180, true, 3, true, false, true, 0, 0, false}},
    };
    for (const Case &c : cases) {
        const Scene &s = c.scene;
        SCOPED_TRACE(std::string(c.layout) + " turned " + std::to_string(s.turn) +
                     (s.mirrored ? " mirrored" : "") + " tilt " + std::to_string(s.tilt) +
                     (s.paper ? " on paper" : ""));
        ChartLayout layout;
        std::string error;
        ASSERT_TRUE(ParseChartLayout(c.layout, layout, error));
        const std::vector<Patch> cells = Cells(c.layout);
        const Rendered scan = Render(layout, cells, s);
        ChartSearch search;
        const bool found = FindChart(scan.image, "scan.tif", layout, c.layout, cells, search, error);
        std::string tried;
        for (const ChartPlacement &p : search.candidates)
            tried += "\n  " + PlacementText(p) + " " + CornersText(p.corners) + " misfit " +
                     std::to_string(p.score);
        ASSERT_TRUE(found) << error << "; true corners " << CornersText(scan.corners) << tried;
        const ChartPlacement &best = search.candidates.front();
        EXPECT_EQ(best.turn, s.turn);
        EXPECT_EQ(best.corners.mirrored, s.mirrored);
        // To about a pixel over the field's shorter side.
        const double side = s.cell * std::min(layout.columns, layout.rows + unsigned(layout.strips.size()));
        EXPECT_NEAR(best.tilt, s.tilt, std::atan(1.0 / side) * 180.0 / kPi);
        ChartResult atTrue, atFound;
        ASSERT_TRUE(MeasureChartImage(scan.image, "scan.tif", layout, &scan.corners, cells, atTrue, error))
            << error;
        ASSERT_TRUE(MeasureChartImage(scan.image, "scan.tif", layout, &best.corners, cells, atFound, error))
            << error;
        ASSERT_EQ(atFound.patches.size(), atTrue.patches.size());
        for (std::size_t i = 0; i < atTrue.patches.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(atFound.patches[i].rgb[k], atTrue.patches[i].rgb[k], 1.0 / 255.0)
                    << atTrue.patches[i].name << " " << k << "; found " << CornersText(best.corners)
                    << ", true " << CornersText(scan.corners);
        // The corners as printed read back as those measured with.
        Corners again;
        ASSERT_TRUE(ParseCorners(CornersText(best.corners), best.corners.mirrored, again, error)) << error;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(again.x[i], best.corners.x[i]);
            EXPECT_EQ(again.y[i], best.corners.y[i]);
        }
    }
}

TEST(ChartFinder, RefusesWhatIsNoChartOrCouldLieTwoWays) {
    std::string error;
    ChartLayout it8, checker;
    ASSERT_TRUE(ParseChartLayout("it8", it8, error));
    ASSERT_TRUE(ParseChartLayout("colorchecker24", checker, error));
    const std::vector<Patch> it8Cells = Cells("it8"), checkerCells = Cells("colorchecker24");
    ChartSearch search;

    // A blank page: paper on the lid, nothing on it.
    Scene blank;
    blank.paper = true;
    blank.blank = true;
    const Rendered page = Render(checker, checkerCells, blank);
    EXPECT_FALSE(FindChart(page.image, "page.tif", checker, "colorchecker24", checkerCells, search, error));
    EXPECT_EQ(error, "found no chart of layout colorchecker24 in page.tif");

    // The wrong layout: a ColorChecker looked for in the scan of an IT8 chart.
    Scene plain;
    plain.cell = 10;
    const Rendered it8Scan = Render(it8, it8Cells, plain);
    EXPECT_FALSE(FindChart(it8Scan.image, "it8.tif", checker, "colorchecker24", checkerCells, search, error));
    EXPECT_EQ(error, "found no chart of layout colorchecker24 in it8.tif");

    // A chart that reads the same turned half round: each cell has the colour
    // of the one opposite it through the centre.
    ChartLayout grid;
    ASSERT_TRUE(ParseChartLayout("grid:6x5", grid, error));
    const std::vector<Patch> colours = It8LikeTarget(40, 3);
    std::vector<Patch> symmetric;
    for (std::size_t i = 0; i < 30; ++i) {
        Patch p = colours[24 + std::min(i, 29 - i)];
        p.name = grid.names[i];
        symmetric.push_back(p);
    }
    ScanPatches(DefaultFlatbed(), symmetric, 0.0, 1);
    Scene square;
    square.cell = 14;
    const Rendered twoWays = Render(grid, symmetric, square);
    EXPECT_FALSE(FindChart(twoWays.image, "sym.tif", grid, "grid:6x5", symmetric, search, error));
    EXPECT_EQ(error, "sym.tif: the chart could be turned 0\u00b0 or 180\u00b0 equally well");
}

} // namespace
} // namespace tintara::measure
