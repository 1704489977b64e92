// Chart layouts, corners, and measuring a rendered chart scan: patches of
// known RGB drawn into an image with noise and dust, read back through the
// image readers.
#include "measure/ChartRenderer.h"
#include "measure/Measurements.h"
#include "measure/SyntheticScanner.h"

#include "imageio/ImageIO.h"

#include "TempProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tintara::measure {
namespace {

using test::TempDir;

// Checks the path from a chart's name to its measured patches. A layout name is parsed into cells,
// the cells become boxes in unit coordinates, and a chart with known colours is drawn, dusted,
// written to a temporary file and measured again. The truth list plays two parts, since its RGB is
// what gets drawn and its Lab is what the references must carry into the result. Its order has to
// match the layout's, field first and then strips, because drawing and checking go by index while
// the references are paired by name or number.
TEST(ChartLayout, KnownLayouts) {
    struct Case {
        const char *text;
        unsigned columns, rows;
        std::size_t cells;
        const char *first, *last, *lastOfField;
    } cases[] = {
        {"colorchecker24", 6, 4, 24, "A1", "D6", "D6"},
        {"it8", 22, 12, 288, "A1", "GS23", "L22"},
        {"grid:3x2", 3, 2, 6, "A1", "B3", "B3"},
        {"grid:2x28", 2, 28, 56, "A1", "AB2", "AB2"},
        {"grid:1x1", 1, 1, 1, "A1", "A1", "A1"},
    };
    for (const Case &c : cases) {
        ChartLayout layout;
        std::string error;
        ASSERT_TRUE(ParseChartLayout(c.text, layout, error)) << c.text << ": " << error;
        EXPECT_EQ(layout.columns, c.columns) << c.text;
        EXPECT_EQ(layout.rows, c.rows) << c.text;
        EXPECT_EQ(layout.CellCount(), c.cells) << c.text;
        EXPECT_EQ(layout.names.front(), c.first) << c.text;
        // names holds the field's cells only, and a strip keeps its own. For it8 that is 22 * 12 =
        // 264 field names ending in L22, and the 24 of the grey scale bring CellCount to 288. With
        // 28 rows the letters run past Z, so the last row is AB.
        EXPECT_EQ(layout.names.back(), c.lastOfField) << c.text;
        const std::string last = layout.strips.empty() ? layout.names.back() : layout.strips.back().names.back();
        EXPECT_EQ(last, c.last) << c.text;
    }
    ChartLayout it8;
    std::string error;
    ASSERT_TRUE(ParseChartLayout("it8", it8, error));
    ASSERT_EQ(it8.strips.size(), 1u);
    EXPECT_EQ(it8.strips[0].cells, 24u);
    EXPECT_EQ(it8.strips[0].names[0], "GS0");
    // Names run along a row first: 22 columns put A1 to A22 at 0 to 21, so index 22 starts row B.
    EXPECT_EQ(it8.names[22], "B1");
}

// The real charts' geometry: the ColorChecker's 46-unit patches on a
// 52.5-unit pitch (black gaps of 6.5 between them), the IT8's 25.625-unit
// touching patches with the grey scale one row below the field, two rows
// tall and reaching a patch beyond the field on either side.
TEST(ChartLayout, RealChartsHaveTheirGeometry) {
    std::string error;
    ChartLayout checker, it8, grid;
    ASSERT_TRUE(ParseChartLayout("colorchecker24", checker, error));
    ASSERT_TRUE(ParseChartLayout("it8", it8, error));
    ASSERT_TRUE(ParseChartLayout("grid:6x4", grid, error));
    // Five pitches and one last patch, as no gap follows the last: 308.5 by 203.5 units, an aspect
    // of about 1.516. Box coordinates are fractions of these, hence the divisions below.
    const double width = 5 * 52.5 + 46, height = 3 * 52.5 + 46;
    EXPECT_DOUBLE_EQ(checker.aspect, width / height);
    const std::vector<ChartBox> cc = LayoutBoxes(checker);
    ASSERT_EQ(cc.size(), 24u);
    EXPECT_NEAR(cc[1].u0 - cc[0].u1, 6.5 / width, 1e-12);   // the gap across
    // With six columns, index 6 is B1, the patch right under A1.
    EXPECT_NEAR(cc[6].v0 - cc[0].v1, 6.5 / height, 1e-12);  // and down
    EXPECT_NEAR(cc[0].u1 - cc[0].u0, 46 / width, 1e-12);
    EXPECT_EQ(cc[23].name, "D6");
    EXPECT_DOUBLE_EQ(cc[23].u1, 1.0);
    EXPECT_DOUBLE_EQ(cc[23].v1, 1.0);

    // The bounding box is set by the grey scale: 24 patches make it 615 units wide. Its height
    // runs from the field's top at 26.625 to the scale's bottom at 358.75 + 51.25, which is
    // 383.375 units.
    const double pitch = 25.625, w8 = 24 * pitch, h8 = 358.75 + 2 * pitch - 26.625;
    EXPECT_DOUBLE_EQ(it8.aspect, w8 / h8);
    const std::vector<ChartBox> b = LayoutBoxes(it8);
    ASSERT_EQ(b.size(), 288u);
    // Boxes come in the order of the names, the field at 0 to 263 and the strip from 264 on.
    const ChartBox &a1 = b[0], &l22 = b[263], &gs0 = b[264], &gs23 = b[287];
    EXPECT_EQ(l22.name, "L22");
    EXPECT_EQ(gs0.name, "GS0");
    // The field starts 26.625 units right of the scale's left edge, so A1 does not begin at 0
    // across, though it does down.
    EXPECT_NEAR(a1.u0, 26.625 / w8, 1e-12);
    EXPECT_DOUBLE_EQ(a1.v0, 0.0);
    EXPECT_NEAR(b[1].u0, a1.u1, 1e-12); // touching
    // The field ends at 26.625 + 307.5 = 334.125 and the scale starts at 358.75, a gap of 24.625
    // units.
    EXPECT_NEAR(gs0.v0 - l22.v1, (358.75 - 12 * pitch - 26.625) / h8, 1e-12); // a row below
    EXPECT_NEAR(gs0.v1 - gs0.v0, 2 * (a1.v1 - a1.v0), 1e-12);               // two rows tall
    EXPECT_DOUBLE_EQ(gs0.u0, 0.0);                                           // wider than the field
    EXPECT_DOUBLE_EQ(gs23.u1, 1.0);
    EXPECT_LT(gs0.u0, a1.u0);
    EXPECT_GT(gs23.u1, l22.u1);
    // A grid's cells fill its field; its shape is not known.
    EXPECT_EQ(grid.aspect, 0.0);
    // A plain grid stores no boxes of its own, so LayoutBoxes has to work them out from columns
    // and rows.
    EXPECT_TRUE(grid.boxes.empty());
    const std::vector<ChartBox> g = LayoutBoxes(grid);
    EXPECT_DOUBLE_EQ(g[1].u0, g[0].u1);
    EXPECT_DOUBLE_EQ(g[23].v1, 1.0);
}

TEST(ChartLayout, RefusesWhatItDoesNotKnow) {
    // Names are matched with their case, and a grid needs two plain positive counts joined by an x
    // with nothing before, between or after them. 1001 columns are refused for their size.
    for (const char *text : {"", "it8.7", "ColorChecker24", "grid:", "grid:6", "grid:6x", "grid:x4", "grid:6*4",
                             "grid:0x4", "grid:6x0", "grid:-1x4", "grid: 6x4", "grid:6x4x2", "grid:1001x2"}) {
        ChartLayout layout;
        std::string error;
        EXPECT_FALSE(ParseChartLayout(text, layout, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(Corners, ParsesEightNumbersOfAConvexQuadrilateral) {
    Corners corners;
    std::string error;
    // The corners go clockwise from the top left as seen in the image, where y grows downwards. A
    // leading plus sign is accepted.
    ASSERT_TRUE(ParseCorners("10,20.5,300,+18,305,200,8,190", corners, error)) << error;
    EXPECT_EQ(corners.x[0], 10.0);
    EXPECT_EQ(corners.y[0], 20.5);
    EXPECT_EQ(corners.y[1], 18.0);
    EXPECT_EQ(corners.x[3], 8.0);
    // Blanks beside the commas, as lists are often written.
    Corners spaced;
    ASSERT_TRUE(ParseCorners("10, 20.5 ,300,\t+18 , 305,200, 8,190", spaced, error)) << error;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(spaced.x[i], corners.x[i]);
        EXPECT_EQ(spaced.y[i], corners.y[i]);
    }
    // Blanks are allowed only beside commas, so one after the last number is refused. So are
    // numbers that are not finite: inf as written, and 1e999 because it overflows a double.
    for (const char *text : {"", "1,2,3,4,5,6,7", "1,2,3,4,5,6,7,8,9", "0,0,10,0,10,10,0,", "0,0,10,0,10,10,0,x",
                             "0,0,10,0,10,10,0,inf", "0,0,10,0,10,10,0,1e999", "0,0,10,0,10,10,0,10 ", "0,0,10,0,10,10,0,1 0", "0,0,10,0,10,10,0, ,",
                             "0;0;10;0;10;10;0;10",
                             "0,0,0,10,10,10,10,0",   // anticlockwise: corners in the wrong order
                             "0,0,10,10,10,0,0,10",   // crossed
                             "0,0,10,0,20,0,30,0"}) { // flat
        EXPECT_FALSE(ParseCorners(text, corners, error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

// A chart drawn as a scan would hold it: the patch field turned by a few
// degrees on a grey card, each patch of one colour plus noise.
RenderedChart Render(const ChartLayout &layout, const std::vector<Patch> &cells, unsigned bits, double noise,
                     double cellSize, std::uint32_t seed) {
    ChartScene scene;
    scene.patch = cellSize;
    // The scene takes degrees: 0.04 radians is about 2.3 degrees.
    scene.tilt = 0.04 * 180.0 / 3.14159265358979323846;
    // Callers give noise as a fraction of full scale and the scene takes it in 8-bit levels, so
    // 0.004 becomes 1.02 whatever the bit depth.
    scene.noise = noise * 255.0;
    scene.bits = bits;
    scene.seed = seed;
    scene.card[0] = scene.card[1] = scene.card[2] = 0.5;
    scene.cardMargin = 1.0;
    return RenderChartScan(layout, cells, scene);
}

// A dark speck of a few pixels in the middle of a patch.
void AddDust(RenderedChart &chart, const ChartLayout &layout, const std::string &name) {
    for (const ChartBox &box : LayoutBoxes(layout)) {
        if (box.name != name)
            continue;
        // A little off the centre, yet well inside the part of the patch that is measured.
        const double u = box.u0 + 0.45 * (box.u1 - box.u0), v = box.v0 + 0.55 * (box.v1 - box.v0);
        double x, y;
        MapIntoCorners(chart.corners, u, v, x, y);
        imageio::ImageInfo &info = chart.image.info;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // A dx of -1 wraps to the largest std::size_t, and the unsigned sum wraps back to
                // x - 1. This holds as long as the speck is at least one pixel from the image's
                // left and top edges.
                const std::size_t px = std::size_t(x) + std::size_t(dx), py = std::size_t(y) + std::size_t(dy);
                // Filling bytes with 8 gives the same darkness at both depths and in either byte
                // order: 8 / 255 equals 0x0808 / 0xFFFF, about 0.031. The offset assumes three
                // interleaved channels.
                std::memset(chart.image.pixels.data() + py * info.RowBytes() + px * 3 * (info.bitsPerSample / 8), 8,
                            3 * (info.bitsPerSample / 8));
            }
        return;
    }
    // A misspelt patch name fails the test here instead of leaving the chart without its speck.
    ADD_FAILURE() << "no patch " << name;
}

std::string Write(const TempDir &dir, const std::string &name, const imageio::Image &image) {
    // The file name's extension picks the format. Failures are reported with EXPECT because ASSERT
    // needs a function returning void.
    imageio::WriteOptions options;
    if (!imageio::FormatFromExtension(name, options.format))
        return "";
    const std::string path = dir.Path() + "/" + name;
    std::string error;
    EXPECT_TRUE(imageio::WriteImage(path, image, options, error)) << error;
    return path;
}

std::vector<Patch> ScannedIt8() {
    // The target lists its 24 grey patches first. Rotating them to the end puts A1 at index 0 and
    // GS0 at 264, which Render and the comparisons by index rely on.
    std::vector<Patch> target = It8LikeTarget(288, 11);
    ScanPatches(DefaultFlatbed(), target, 0.0, 1);
    // The layout's order: the field row by row, then the grey scale.
    std::rotate(target.begin(), target.begin() + 24, target.end());
    return target;
}

TEST(ChartScan, MeasuresTheRenderedIt8ChartAndNamesTheDustyPatches) {
    ChartLayout layout;
    std::string error;
    ASSERT_TRUE(ParseChartLayout("it8", layout, error));
    const std::vector<Patch> truth = ScannedIt8();
    for (unsigned bits : {8u, 16u}) {
        SCOPED_TRACE(bits);
        // The seed differs with the depth, so the two rounds do not share one noise pattern.
        RenderedChart chart = Render(layout, truth, bits, 0.004, 24.0, 3 + bits);
        AddDust(chart, layout, "C6");
        AddDust(chart, layout, "K22");
        AddDust(chart, layout, "GS7"); // in the grey scale
        TempDir dir;
        const std::string path = Write(dir, bits == 8 ? "chart.png" : "chart.tif", chart.image);
        // References as a target maker names them, zero-padded and in another order.
        std::vector<Patch> references = truth;
        // Reversed, the references can be matched only by name, not by position.
        std::reverse(references.begin(), references.end());
        for (Patch &p : references) {
            // Only two-character names get a zero: C6 becomes C06, while K22 and GS7 stay as they
            // are.
            if (p.name.size() == 2)
                p.name.insert(1, "0");
            // With the references' RGB cleared, the values checked below can come only from the
            // image.
            p.rgb[0] = p.rgb[1] = p.rgb[2] = 0.0;
        }
        ChartResult result;
        ASSERT_TRUE(MeasureChartScan(path, layout, &chart.corners, references, result, error)) << error;
        ASSERT_EQ(result.patches.size(), 288u);
        // Five standard errors of a mean of about 200 pixels.
        const double tolerance = 0.0015;
        for (std::size_t i = 0; i < truth.size(); ++i) {
            const Patch &p = result.patches[i];
            EXPECT_EQ(p.source, path);
            for (int c = 0; c < 3; ++c) {
                // The three dusty patches must meet this too, so the speck has to be kept out of
                // the mean. Nine dark pixels left among 200 would pull a patch of 0.5 down by
                // about 0.02, over ten times the tolerance.
                EXPECT_NEAR(p.rgb[c], truth[i].rgb[c], tolerance) << truth[i].name << " " << c << " spread " << p.spread;
                // Lab is carried over from the paired reference unchanged, hence the exact
                // comparison.
                EXPECT_EQ(p.lab[c], truth[i].lab[c]) << truth[i].name;
            }
            EXPECT_NEAR(p.spread, 0.004, 0.002) << truth[i].name;
        }
        // The result follows the chart's order but keeps the spelling of the references.
        EXPECT_EQ(result.patches[0].name, "A01");
        EXPECT_EQ(result.patches[287].name, "GS23");
        ASSERT_EQ(result.flagged.size(), 3u);
        ASSERT_EQ(result.flagReasons.size(), 3u);
        // Flags come in chart order too, with a reason at the same index for each of the three.
        EXPECT_EQ(result.flagged[0], "C06");
        EXPECT_EQ(result.flagged[1], "K22");
        EXPECT_EQ(result.flagged[2], "GS7");
        EXPECT_NE(result.flagReasons[0].find("dust"), std::string::npos) << result.flagReasons[0];
    }
}

TEST(ChartScan, WholeImageAndNumberedReferences) {
    // A ColorChecker filling the image, references numbered 1..24.
    ChartLayout layout;
    std::string error;
    ASSERT_TRUE(ParseChartLayout("colorchecker24", layout, error));
    std::vector<Patch> truth = ColorChecker24();
    ScanPatches(DefaultFlatbed(), truth, 0.0, 1);
    // Drawn straight, the field filling the image.
    imageio::Image straight;
    straight.info.bitsPerSample = 8;
    straight.info.channels = 3;
    // Cells of 16 pixels without the real chart's black gaps. The layout's boxes are narrower than
    // its pitch, so each still falls inside its own cell: the second spans about 16.3 to 30.7 of
    // the pixels 16 to 32.
    straight.info.width = 6 * 16;
    straight.info.height = 4 * 16;
    straight.pixels.resize(straight.info.RowBytes() * straight.info.height);
    // Integer division finds the cell of a pixel: x = 40, y = 20 gives 1 * 6 + 2 = 8, which is B3.
    for (std::uint32_t y = 0; y < straight.info.height; ++y)
        for (std::uint32_t x = 0; x < straight.info.width; ++x)
            for (int c = 0; c < 3; ++c)
                straight.pixels[y * straight.info.RowBytes() + x * 3 + c] =
                    std::uint8_t(std::lround(truth[(y / 16) * 6 + x / 16].rgb[c] * 255.0));
    TempDir dir;
    const std::string path = Write(dir, "checker.ppm", straight);
    std::vector<Patch> numbered = truth;
    for (std::size_t i = 0; i < numbered.size(); ++i)
        numbered[i].name = std::to_string(i + 1);
    // It is the number that pairs a reference with a cell, not its place in the list.
    std::reverse(numbered.begin(), numbered.end());
    ChartResult result;
    // Without corners the field is taken to fill the whole image.
    ASSERT_TRUE(MeasureChartScan(path, layout, nullptr, numbered, result, error)) << error;
    ASSERT_EQ(result.patches.size(), 24u);
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(result.patches[i].name, std::to_string(i + 1));
        // Each cell is one flat colour and PPM keeps its bytes, so the mean is the rounded level
        // itself: 0.5 would be stored as 128 and read as 128 / 255.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(result.patches[i].rgb[c], std::round(truth[i].rgb[c] * 255.0) / 255.0, 1e-12);
        EXPECT_EQ(result.patches[i].lab[0], truth[i].lab[0]);
    }
    EXPECT_TRUE(result.flagged.empty());
}

TEST(ChartScan, AMisplacedGridIsNamed) {
    ChartLayout layout;
    std::string error;
    ASSERT_TRUE(ParseChartLayout("it8", layout, error));
    const std::vector<Patch> truth = ScannedIt8();
    RenderedChart chart = Render(layout, truth, 8, 0.003, 14.0, 2);
    TempDir dir;
    const std::string path = Write(dir, "chart.png", chart.image);
    // Half a cell to the right: every middle straddles two patches.
    Corners shifted = chart.corners;
    // Moving the four corners alike shifts the grid without changing its shape, so the corners
    // stay valid and the measurement succeeds. Only the flags tell that something is off.
    for (double &x : shifted.x)
        x += 7.0;
    ChartResult result;
    ASSERT_TRUE(MeasureChartScan(path, layout, &shifted, truth, result, error)) << error;
    EXPECT_GT(result.flagged.size(), 100u);
    ASSERT_FALSE(result.flagReasons.empty());
    // The remark about the grid as a whole is looked for in the last reason, after those for
    // single patches.
    EXPECT_NE(result.flagReasons.back().find("grid"), std::string::npos) << result.flagReasons.back();
}

TEST(ChartScan, Refusals) {
    ChartLayout layout;
    std::string error;
    ASSERT_TRUE(ParseChartLayout("it8", layout, error));
    const std::vector<Patch> truth = ScannedIt8();
    RenderedChart chart = Render(layout, truth, 8, 0.0, 10.0, 2);
    TempDir dir;
    const std::string path = Write(dir, "chart.tif", chart.image);
    ChartResult result;
    const auto expectRefused = [&](const ChartLayout &l, const Corners *c, const std::vector<Patch> &refs,
                                   const std::string &p, const char *message) {
        // Three stale patches go in before each call, so an empty list afterwards proves that a
        // refusal clears the caller's result.
        result.patches.assign(3, Patch());
        EXPECT_FALSE(MeasureChartScan(p, l, c, refs, result, error)) << message;
        EXPECT_NE(error.find(message), std::string::npos) << error;
        EXPECT_TRUE(result.patches.empty());
    };

    Corners outside = chart.corners;
    // Messages count corners from 1, so index 1 is corner 2.
    outside.x[1] = chart.image.info.width + 0.5;
    expectRefused(layout, &outside, truth, path, "corner 2");
    outside = chart.corners;
    outside.y[3] = -1.0;
    expectRefused(layout, &outside, truth, path, "lies outside the image");
    Corners crossed = chart.corners;
    // Swapping the two lower corners makes the sides cross.
    std::swap(crossed.x[2], crossed.x[3]);
    std::swap(crossed.y[2], crossed.y[3]);
    expectRefused(layout, &crossed, truth, path, "convex");

    std::vector<Patch> lacking;
    for (const Patch &p : truth)
        if (p.name != "GS5" && p.name != "B7")
            lacking.push_back(p);
    expectRefused(layout, &chart.corners, lacking, path, "2 of the chart's 288 patches have no reference");
    // The missing patches are named in chart order, so B7 precedes GS5.
    expectRefused(layout, &chart.corners, lacking, path, "B7, GS5");
    expectRefused(layout, &chart.corners, {}, path, "have no reference");
    std::vector<Patch> twice = truth;
    // truth[3] is A4, which now has two references to choose from.
    twice.push_back(truth[3]);
    expectRefused(layout, &chart.corners, twice, path, "more than once");
    // Numbered references too few for the cells.
    std::vector<Patch> numbered(200);
    for (std::size_t i = 0; i < numbered.size(); ++i)
        numbered[i].name = std::to_string(i + 1);
    // Cells 1 to 200 find their number; the first without one is index 200 = 9 * 22 + 2, the cell
    // J3.
    expectRefused(layout, &chart.corners, numbered, path, "(number 201)");

    ChartLayout fine;
    // The image was drawn with 10-pixel patches, 24 across, so 200 columns leave little more than
    // a pixel for each cell.
    ASSERT_TRUE(ParseChartLayout("grid:200x100", fine, error));
    std::vector<Patch> many;
    // Each cell gets a reference, so the refusal can only be about size.
    for (const std::string &name : fine.names) {
        many.emplace_back();
        many.back().name = name;
    }
    expectRefused(fine, nullptr, many, path, "too small to measure");
    expectRefused(layout, nullptr, truth, dir.Path() + "/absent.tif", "absent.tif");
    ChartLayout empty;
    expectRefused(empty, nullptr, truth, path, "no cells");
}

} // namespace
} // namespace tintara::measure
