// Finding a chart in a scan: real charts (a ColorChecker with its black gaps
// and card, IT8.7 prints and slides with the grey scale below the field)
// rendered through the synthetic scanner as people scan them, found where
// they are (the patches measured there as with the true corners) or refused
// with the reason.
#include "measure/ChartFile.h"
#include "measure/ChartFinder.h"
#include "measure/ChartRenderer.h"
#include "measure/Measurements.h"
#include "measure/PatchNames.h"
#include "measure/SyntheticScanner.h"

#include "imageio/ImageIO.h"

#include "TempProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace tintara::measure {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The references of a layout (the ColorChecker's published values, an
// IT8-like target for the rest), scanned through the flatbed.
using Target = SceneTarget;

Target MakeTarget(const std::string &layoutName, std::uint32_t seed = 11) {
    Target t;
    std::string error;
    EXPECT_TRUE(MakeSceneTarget(layoutName, seed, t, error)) << error;
    return t;
}

std::string Describe(const ChartScene &s) {
    const char *surround[] = {"lid", "page", "slide", "fill"};
    return std::string(surround[int(s.surround)]) + ", patch " + std::to_string(int(s.patch)) + " px, turned " +
           std::to_string(s.turn) + (s.mirrored ? " mirrored" : "") + ", tilt " + std::to_string(s.tilt) +
           (s.labels ? ", labels" : "") + (s.title ? ", title" : "") + (s.ruler ? ", ruler" : "") +
           (s.frame ? ", frame" : "") + ", noise " + std::to_string(s.noise) + ", fall-off " +
           std::to_string(s.falloff) + ", " + std::to_string(s.bits) + " bits";
}

struct FindCase {
    const char *layout;
    ChartScene scene;
    int jpegQuality = 0; // 0: no JPEG
};

ChartScene Scene(double patch, int turn, bool mirrored, double tilt) {
    ChartScene s;
    s.patch = patch;
    s.turn = turn;
    s.mirrored = mirrored;
    s.tilt = tilt;
    return s;
}

std::vector<FindCase> HonestScans() {
    std::vector<FindCase> cases;
    const auto checker = [&](ChartScene s, int jpeg = 0) {
        SetCard(s, kCheckerCard);
        s.cardMargin = 0.3;
        cases.push_back({"colorchecker24", s, jpeg});
    };
    const auto print = [&](ChartScene s, int jpeg = 0) {
        SetCard(s, kPaperCard);
        s.cardMargin = 1.2;
        cases.push_back({"it8", s, jpeg});
    };
    const auto slide = [&](ChartScene s, int jpeg = 0) {
        SetCard(s, kFilmCard);
        s.cardMargin = 0.5;
        s.surround = ChartSurround::Slide;
        cases.push_back({"it8", s, jpeg});
    };
    // The ColorChecker on the lid, every way it lies, 12 to 150 px patches.
    checker(Scene(16, 0, false, 0));
    checker(Scene(16, 90, true, 2.5));
    checker(Scene(12, 180, false, -4.5));
    {
        ChartScene s = Scene(150, 270, false, 1.0);
        s.bits = 8;
        checker(s);
    }
    {
        ChartScene s = Scene(20, 0, true, -1.5);
        s.noise = 3;
        s.falloff = 0.25;
        s.bits = 8;
        checker(s);
    }
    {
        ChartScene s = Scene(24, 90, false, 0);
        s.surround = ChartSurround::Fill;
        checker(s);
    }
    {
        ChartScene s = Scene(18, 0, false, 1.0);
        s.surround = ChartSurround::Page;
        s.title = true;
        checker(s);
    }
    checker(Scene(30, 180, false, 3.0), 60);
    {
        // Small, on a page whose text stands beside it in its own rows and
        // columns, with a ruler and 25 % fall-off.
        ChartScene s = Scene(13.82167, 270, false, 0.220773);
        s.surround = ChartSurround::Page;
        s.ruler = true;
        s.noise = 2.442893;
        s.falloff = 0.25;
        s.seed = 32;
        SetCard(s, kCheckerCard);
        s.cardMargin = 0.584541;
        cases.push_back({"colorchecker24", s, 0});
    }
    {
        // Filling the scan as a JPEG: the field's outer edges show in no
        // profile, and a field a little inside measures the same colours.
        ChartScene t = Scene(56.604247, 180, false, 0);
        t.surround = ChartSurround::Fill;
        t.noise = 0.863044;
        t.seed = 91;
        checker(t, 81);
        ChartScene s = Scene(59.82102, 0, false, 0);
        s.surround = ChartSurround::Fill;
        s.noise = 2.290829;
        s.bits = 8;
        s.seed = 60;
        checker(s, 89);
    }
    // IT8.7/2 prints on paper with labels, a title, a ruler and a frame; on a
    // page of text; filling the scan.
    {
        ChartScene s = Scene(12, 0, false, 0);
        s.labels = s.title = s.ruler = s.frame = true;
        print(s);
    }
    {
        ChartScene s = Scene(14, 270, true, 3.0);
        s.labels = true;
        s.surround = ChartSurround::Page;
        s.noise = 3;
        s.falloff = 0.25;
        s.bits = 8;
        print(s);
    }
    {
        ChartScene s = Scene(20, 90, false, -5.0);
        s.labels = s.title = true;
        print(s, 60);
    }
    {
        ChartScene s = Scene(12, 180, false, 0);
        s.surround = ChartSurround::Fill;
        print(s);
    }
    // IT8.7/1 slides in a dark mount.
    slide(Scene(14, 90, false, 0));
    slide(Scene(16, 0, true, 2.0), 75);
    slide(Scene(12, 180, true, -2.0));
    return cases;
}

TEST(ChartFinder, FindsRealChartsHoweverTheyAreScanned) {
    for (const FindCase &c : HonestScans()) {
        const ChartScene &s = c.scene;
        SCOPED_TRACE(std::string(c.layout) + ", " + Describe(s) +
                     (c.jpegQuality ? ", JPEG " + std::to_string(c.jpegQuality) : std::string()));
        const Target target = MakeTarget(c.layout);
        RenderedChart scan = RenderChartScan(target.layout, target.colours, s);
        std::string error;
        if (c.jpegQuality) {
            test::TempDir dir;
            imageio::Image back;
            ASSERT_TRUE(ThroughJpeg(scan.image, c.jpegQuality, dir.Path() + "/scan.jpg", back, error)) << error;
            scan.image = std::move(back);
        }
        ChartSearch search;
        const bool found = FindChart(scan.image, "scan.tif", target.layout, c.layout, target.references, search, error);
        std::string tried;
        for (std::size_t i = 0; i < search.candidates.size() && i < 5; ++i) {
            const ChartPlacement &p = search.candidates[i];
            tried += "\n  " + PlacementText(p) + " " + CornersText(p.corners) + " misfit " + std::to_string(p.score);
        }
        if (!found) {
            ADD_FAILURE() << error << "; true corners " << CornersText(scan.corners) << tried;
            continue;
        }
        const ChartPlacement &best = search.candidates.front();
        EXPECT_TRUE(best.rejected.empty()) << best.rejected;
        EXPECT_EQ(best.turn, s.turn);
        EXPECT_EQ(best.corners.mirrored, s.mirrored);
        // To about a pixel over the field's shorter side.
        double side = 1e9;
        for (int i = 0; i < 4; ++i)
            side = std::min(side, std::hypot(scan.corners.x[(i + 1) % 4] - scan.corners.x[i],
                                             scan.corners.y[(i + 1) % 4] - scan.corners.y[i]));
        if (s.surround != ChartSurround::Fill) {
            EXPECT_NEAR(best.tilt, s.tilt, 1.5 * std::atan(1.0 / side) * 180.0 / kPi);
        }
        // Each corner within a pixel and a tenth of a patch: the middles
        // measured could agree from a field further off, the corners
        // printed for --corners would not.
        for (int i = 0; i < 4; ++i)
            EXPECT_LT(std::hypot(best.corners.x[i] - scan.corners.x[i], best.corners.y[i] - scan.corners.y[i]),
                      1.0 + 0.1 * s.patch)
                << "corner " << i << ": found " << CornersText(best.corners) << ", true " << CornersText(scan.corners);
        ChartResult atTrue, atFound;
        ASSERT_TRUE(MeasureChartImage(scan.image, "scan.tif", target.layout, &scan.corners, target.references,
                                      atTrue, error))
            << error;
        ASSERT_TRUE(MeasureChartImage(scan.image, "scan.tif", target.layout, &best.corners, target.references,
                                      atFound, error))
            << error;
        ASSERT_EQ(atFound.patches.size(), atTrue.patches.size());
        for (std::size_t i = 0; i < atTrue.patches.size(); ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(atFound.patches[i].rgb[k], atTrue.patches[i].rgb[k], 1.0 / 255.0)
                    << atTrue.patches[i].name << " " << k << "; found " << CornersText(best.corners) << ", true "
                    << CornersText(scan.corners);
        // The corners as printed read back as those measured with.
        Corners again;
        ASSERT_TRUE(ParseCorners(CornersText(best.corners), best.corners.mirrored, again, error)) << error;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(again.x[i], best.corners.x[i]);
            EXPECT_EQ(again.y[i], best.corners.y[i]);
        }
    }
}

} // namespace
} // namespace tintara::measure

namespace tintara::measure {
namespace {

// The best other way of lying on the field of the best placement: another
// turn or mirror whose corners hold the same field.
const ChartPlacement *Rival(const ChartSearch &search) {
    if (search.candidates.empty())
        return nullptr;
    const ChartPlacement &best = search.candidates.front();
    const auto box = [](const Corners &c, double out[4]) {
        out[0] = std::min({c.x[0], c.x[1], c.x[2], c.x[3]});
        out[1] = std::max({c.x[0], c.x[1], c.x[2], c.x[3]});
        out[2] = std::min({c.y[0], c.y[1], c.y[2], c.y[3]});
        out[3] = std::max({c.y[0], c.y[1], c.y[2], c.y[3]});
    };
    double b[4];
    box(best.corners, b);
    for (std::size_t k = 1; k < search.candidates.size(); ++k) {
        const ChartPlacement &c = search.candidates[k];
        if (c.turn == best.turn && c.corners.mirrored == best.corners.mirrored)
            continue;
        double o[4];
        box(c.corners, o);
        if (std::fabs(o[0] - b[0]) < 3 && std::fabs(o[1] - b[1]) < 3 && std::fabs(o[2] - b[2]) < 3 &&
            std::fabs(o[3] - b[3]) < 3)
            return &c;
    }
    return nullptr;
}

// The rule that refuses a chart whose orientation is ambiguous: a second
// way of lying on the same field whose misfit is within 1.5 times the
// best's. Charts from symmetric (the same turned half round) to clearly not,
// each found exactly when its second way is 1.5 times worse or more; the
// range holds charts on both sides of the factor and near it, so that
// another factor fails.
TEST(ChartFinder, RefusesAChartThatCouldLieTwoWaysByTheFactorOneAndAHalf) {
    constexpr double kFactor = 1.5;
    ChartLayout grid;
    std::string error;
    ASSERT_TRUE(ParseChartLayout("grid:6x5", grid, error));
    const std::vector<Patch> colours = It8LikeTarget(24 + 60, 3);
    int nearBelow = 0, nearAbove = 0, farBelow = 0, farAbove = 0;
    std::vector<double> asymmetries = {0.0, 0.1, 0.2};
    for (int step = 0; step <= 10; ++step)
        asymmetries.push_back(0.035 + 0.003 * step);
    for (const double t : asymmetries) {
        SCOPED_TRACE("asymmetry " + std::to_string(t));
        // Each cell the colour of the one opposite it through the centre,
        // moved by t towards a colour of its own.
        std::vector<Patch> cells;
        for (std::size_t i = 0; i < 30; ++i) {
            Patch p = colours[24 + std::min(i, 29 - i)];
            const Patch &own = colours[54 + i];
            for (int c = 0; c < 3; ++c)
                p.lab[c] += t * (own.lab[c] - p.lab[c]);
            p.name = grid.names[i];
            cells.push_back(p);
        }
        std::vector<Patch> scanned = cells;
        ScanPatches(DefaultFlatbed(), scanned, 0.0, 1);
        ChartScene scene;
        scene.patch = 14;
        scene.cardMargin = 0.5;
        const RenderedChart scan = RenderChartScan(grid, scanned, scene);
        ChartSearch search;
        const bool found = FindChart(scan.image, "sym.tif", grid, "grid:6x5", cells, search, error);
        const ChartPlacement *rival = Rival(search);
        ASSERT_NE(rival, nullptr) << error;
        const double ratio = rival->score / search.candidates.front().score;
        EXPECT_EQ(found, ratio >= kFactor) << "ratio " << ratio << ": " << error;
        if (!found) {
            EXPECT_EQ(error, "sym.tif: the chart could be turned 0\u00b0 or 180\u00b0 equally well") << ratio;
        }
        nearBelow += ratio < kFactor && ratio >= kFactor / 1.1;
        nearAbove += ratio >= kFactor && ratio < kFactor * 1.1;
        farBelow += ratio < kFactor / 1.1;
        farAbove += ratio >= kFactor * 1.1;
    }
    EXPECT_GT(nearBelow, 0);
    EXPECT_GT(nearAbove, 0);
    EXPECT_GT(farBelow, 0);
    EXPECT_GT(farAbove, 0);
}

} // namespace
} // namespace tintara::measure

namespace tintara::measure {
namespace {

// What is no match is refused, however well the scan's edges line up: no
// chart, another chart, the reference of another chart, of another batch
// of the same target, or the right one shuffled.
TEST(ChartFinder, RefusesWrongInputs) {
    const Target it8 = MakeTarget("it8"), checker = MakeTarget("colorchecker24");
    ChartScene paper = Scene(12, 0, false, 1.0);
    SetCard(paper, kPaperCard);
    paper.cardMargin = 1.2;
    paper.labels = true;
    const RenderedChart it8Scan = RenderChartScan(it8.layout, it8.colours, paper);
    ChartScene card = Scene(20, 90, false, -2.0);
    card.cardMargin = 0.3;
    const RenderedChart checkerScan = RenderChartScan(checker.layout, checker.colours, card);
    ChartScene blankScene = paper;
    blankScene.blank = true;
    blankScene.surround = ChartSurround::Page;
    const RenderedChart blank = RenderChartScan(it8.layout, it8.colours, blankScene);

    std::vector<Patch> shuffled = it8.references;
    {
        // The names kept in place, the colours dealt out again.
        NoiseSource source(5);
        for (std::size_t i = shuffled.size(); i > 1; --i) {
            const std::size_t j = std::size_t(source.Next() % i);
            for (int c = 0; c < 3; ++c)
                std::swap(shuffled[i - 1].lab[c], shuffled[j].lab[c]);
        }
    }
    const Target otherBatch = MakeTarget("it8", 12);
    std::vector<Patch> checkerShuffled = checker.references;
    std::rotate(checkerShuffled.begin(), checkerShuffled.begin() + 7, checkerShuffled.end());
    for (std::size_t i = 0; i < checkerShuffled.size(); ++i)
        checkerShuffled[i].name = checker.references[i].name;

    struct Case {
        const char *what;
        const RenderedChart &scan;
        const Target &target;
        const std::vector<Patch> &references;
    } cases[] = {
        {"a page without a chart", blank, it8, it8.references},
        {"a ColorChecker looked for in an IT8 scan", it8Scan, checker, checker.references},
        {"an IT8 looked for in a ColorChecker scan", checkerScan, it8, it8.references},
        {"the reference of another batch", it8Scan, otherBatch, otherBatch.references},
        {"the IT8 reference shuffled", it8Scan, it8, shuffled},
        {"the ColorChecker reference shuffled", checkerScan, checker, checkerShuffled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChartSearch search;
        std::string error;
        const std::string layoutName = c.target.layout.description;
        EXPECT_FALSE(FindChart(c.scan.image, "scan.tif", c.target.layout, layoutName, c.references, search, error));
        EXPECT_EQ(error, "found no chart of layout " + layoutName + " in scan.tif");
        // Every field measured says why it was not taken.
        for (const ChartPlacement &p : search.candidates)
            EXPECT_FALSE(p.rejected.empty());
        for (const ChartField &f : search.skipped)
            EXPECT_FALSE(f.rejected.empty());
    }
}

// The search's outcome whatever the number of threads.
TEST(ChartFinder, TheSameOnAnyNumberOfThreads) {
    const Target target = MakeTarget("colorchecker24");
    ChartScene s = Scene(16, 270, true, 3.0);
    s.surround = ChartSurround::Page;
    s.noise = 2;
    const RenderedChart scan = RenderChartScan(target.layout, target.colours, s);
    ChartSearch one, many;
    std::string error;
    ASSERT_TRUE(FindChart(scan.image, "scan.tif", target.layout, "colorchecker24", target.references, one, error, 1))
        << error;
    ASSERT_TRUE(FindChart(scan.image, "scan.tif", target.layout, "colorchecker24", target.references, many, error, 7))
        << error;
    ASSERT_EQ(one.candidates.size(), many.candidates.size());
    for (std::size_t i = 0; i < one.candidates.size(); ++i) {
        EXPECT_EQ(CornersText(one.candidates[i].corners), CornersText(many.candidates[i].corners));
        EXPECT_EQ(one.candidates[i].score, many.candidates[i].score);
        EXPECT_EQ(one.candidates[i].rejected, many.candidates[i].rejected);
    }
}

} // namespace
} // namespace tintara::measure

namespace tintara::measure {
namespace {

// Charts of the installed recognition files, found as the built-in ones
// are: the SG's 140 patches with their gaps, the Passport's blocks of
// different sizes, the SpyderChecker's two halves.
TEST(ChartFinder, FindsChartsOfInstalledChartFiles) {
    struct Case {
        const char *file;
        ChartScene scene;
    };
    Case cases[] = {
        {"ColorCheckerSG", Scene(14, 90, false, 2.0)},
        {"ColorCheckerPassport", Scene(16, 0, true, -1.5)},
        {"SpyderChecker", Scene(14, 180, false, 3.0)},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.file);
        ChartLayout probe;
        std::string error;
        if (!IsChartFileName(c.file))
            GTEST_SKIP() << "Argyll's chart files are not installed (Debian: argyll-ref)";
        const Target target = MakeTarget(c.file);
        SetCard(c.scene, kCheckerCard);
        c.scene.cardMargin = 0.5;
        const RenderedChart scan = RenderChartScan(target.layout, target.colours, c.scene);
        ChartSearch search;
        ASSERT_TRUE(FindChart(scan.image, "scan.tif", target.layout, c.file, target.references, search, error))
            << error << "; true corners " << CornersText(scan.corners);
        const ChartPlacement &best = search.candidates.front();
        EXPECT_EQ(best.turn, c.scene.turn);
        EXPECT_EQ(best.corners.mirrored, c.scene.mirrored);
        ChartResult atTrue, atFound;
        ASSERT_TRUE(MeasureChartImage(scan.image, "scan.tif", target.layout, &scan.corners, target.references,
                                      atTrue, error));
        ASSERT_TRUE(MeasureChartImage(scan.image, "scan.tif", target.layout, &best.corners, target.references,
                                      atFound, error));
        for (std::size_t i = 0; i < atTrue.patches.size(); ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(atFound.patches[i].rgb[k], atTrue.patches[i].rgb[k], 1.0 / 255.0)
                    << atTrue.patches[i].name << "; found " << CornersText(best.corners) << ", true "
                    << CornersText(scan.corners);
    }
}

} // namespace
} // namespace tintara::measure

namespace tintara::measure {
namespace {

// The scan stretched down by a factor, rows repeated as a scanner whose two
// resolutions differ gives them.
imageio::Image Stretched(const imageio::Image &image, double factor) {
    imageio::Image out = image;
    out.info.height = std::uint32_t(std::lround(image.info.height * factor));
    out.pixels.resize(out.info.RowBytes() * out.info.height);
    for (std::uint32_t y = 0; y < out.info.height; ++y) {
        const auto from = std::min(image.info.height - 1, std::uint32_t((y + 0.5) / factor));
        std::memcpy(out.pixels.data() + y * out.info.RowBytes(), image.pixels.data() + from * image.info.RowBytes(),
                    image.info.RowBytes());
    }
    return out;
}

// A chart of known proportions is found when its sides are within 8 % of
// them (a scanner's two resolutions differ a little), and a field further
// off is left unmeasured with the reason.
TEST(ChartFinder, AFieldOfOtherProportionsIsNoChart) {
    const Target target = MakeTarget("colorchecker24");
    ChartScene s = Scene(20, 0, false, 0);
    s.cardMargin = 0.3;
    const RenderedChart scan = RenderChartScan(target.layout, target.colours, s);
    struct Case {
        double stretch;
        bool found;
    } cases[] = {{1.0, true}, {1.05, true}, {0.95, true}, {1.13, false}, {0.87, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stretch);
        const imageio::Image image = Stretched(scan.image, c.stretch);
        ChartSearch search;
        std::string error;
        EXPECT_EQ(FindChart(image, "scan.tif", target.layout, "colorchecker24", target.references, search, error),
                  c.found)
            << error;
        if (!c.found) {
            bool named = false;
            for (const ChartField &f : search.skipped)
                named = named || f.rejected == "its sides are not in the chart's proportions";
            EXPECT_TRUE(named);
        }
    }
}

} // namespace
} // namespace tintara::measure

namespace tintara::measure {
namespace {

// Root mean square distance of the references' Lab from their mean.
double LabSpread(const std::vector<Patch> &patches) {
    double mean[3] = {};
    for (const Patch &p : patches)
        for (int c = 0; c < 3; ++c)
            mean[c] += p.lab[c] / double(patches.size());
    double sum = 0;
    for (const Patch &p : patches)
        for (int c = 0; c < 3; ++c)
            sum += (p.lab[c] - mean[c]) * (p.lab[c] - mean[c]);
    return std::sqrt(sum / double(patches.size()));
}

// The colours measured on the best field must agree with the reference to
// within 0.35 of the reference's own spread (dE*ab, through the best 3 x 3
// plus offset map). A reference moved step by step towards another
// target's colours is found while the misfit stays within that, and not
// beyond; the steps hold cases on both sides, near the limit.
TEST(ChartFinder, RefusesColoursThatDisagreeBeyondAThirdOfTheSpread) {
    constexpr double kShare = 0.35;
    const Target target = MakeTarget("colorchecker24");
    ChartScene s = Scene(16, 90, false, 1.0);
    s.cardMargin = 0.3;
    const RenderedChart scan = RenderChartScan(target.layout, target.colours, s);
    const std::vector<Patch> other = It8LikeTarget(48, 5);
    const auto moved = [&](double t) {
        std::vector<Patch> refs = target.references;
        for (std::size_t i = 0; i < refs.size(); ++i)
            for (int c = 0; c < 3; ++c)
                refs[i].lab[c] += t * (other[24 + i].lab[c] - refs[i].lab[c]);
        return refs;
    };
    // Where the misfit crosses the limit, to a tenth; then steps around it.
    struct Outcome {
        bool found;
        double share; // misfit over spread
    };
    const auto run = [&](double t) {
        const std::vector<Patch> refs = moved(t);
        ChartSearch search;
        std::string error;
        const bool found = FindChart(scan.image, "scan.tif", target.layout, "colorchecker24", refs, search, error);
        EXPECT_FALSE(search.candidates.empty()) << error;
        const double share = search.candidates.empty() ? 0 : search.candidates.front().score / LabSpread(refs);
        if (!found) {
            EXPECT_EQ(error, "found no chart of layout colorchecker24 in scan.tif") << t;
        }
        return Outcome{found, share};
    };
    double crossing = -1;
    for (double t = 0; t <= 1.0 && crossing < 0; t += 0.1)
        if (run(t).share > kShare)
            crossing = t;
    ASSERT_GT(crossing, 0.0);
    int nearBelow = 0, nearAbove = 0;
    for (int step = 0; step <= 10; ++step) {
        const double t = crossing - 0.1 + 0.01 * step;
        const Outcome o = run(t);
        SCOPED_TRACE(t);
        EXPECT_EQ(o.found, o.share <= kShare) << "misfit " << o.share << " of the spread";
        nearBelow += o.share <= kShare && o.share > kShare / 1.1;
        nearAbove += o.share > kShare && o.share < kShare * 1.1;
    }
    EXPECT_GT(nearBelow, 0);
    EXPECT_GT(nearAbove, 0);
    EXPECT_TRUE(run(0).found);
}

} // namespace
} // namespace tintara::measure
