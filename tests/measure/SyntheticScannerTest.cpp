/*
 * Pins down the synthetic measurements from the noise upwards: the exact bits of the generator,
 * the spread of its Gaussian values, the response of the default flatbed, and the targets that are
 * scanned with it. Lab goes in and RGB on 0..1 comes out, through ScanColour for one colour and
 * through ScanPatches for a list, whose rgb it fills in place. All randomness hangs on a seed, so
 * equal seeds are compared exactly. The statistical bounds apply to fixed draws too, so they fail
 * when the code changes and not by chance.
 */
#include "measure/SyntheticScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace tintara::measure {
namespace {

TEST(NoiseSource, IsSplitMix64) {
    // The published first outputs of SplitMix64 from seed 0: any platform
    // giving other numbers would give other synthetic data.
    NoiseSource source(0);
    EXPECT_EQ(source.Next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(source.Next(), 0x6E789E6AA1B965F4ull);
}

TEST(NoiseSource, GaussianHasUnitSpread) {
    NoiseSource source(7);
    const int n = 20000;
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < n; ++i) {
        const double v = source.Gaussian();
        ASSERT_TRUE(std::isfinite(v));
        sum += v;
        squares += v * v;
    }
    const double mean = sum / n;
    // The mean of 20000 unit draws strays by about 1 / sqrt(20000), or 0.007, so 0.03 leaves four
    // times that.
    EXPECT_NEAR(mean, 0.0, 0.03);
    EXPECT_NEAR(std::sqrt(squares / n - mean * mean), 1.0, 0.03);
}

TEST(SyntheticScanner, GreysRiseAndStayInRange) {
    const ScannerModel model = DefaultFlatbed();
    // Below any legal RGB, so the first grey, at L* 0, passes the comparison too.
    double previous[3] = {-1, -1, -1};
    // 2.5 is exact in binary, so the sum reaches 100 without drift and white is included.
    for (double l = 0.0; l <= 100.0; l += 2.5) {
        const double lab[3] = {l, 0, 0};
        double rgb[3];
        ScanColour(model, lab, rgb);
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(rgb[c], 0.0);
            EXPECT_LE(rgb[c], 1.0);
            // Strictly greater: a channel that clipped at either end would repeat a value and
            // fail.
            EXPECT_GT(rgb[c], previous[c]) << "L* " << l << " channel " << c;
            previous[c] = rgb[c];
        }
    }
}

TEST(SyntheticScanner, IsNotAMatrixAndAGamma) {
    // Every fault the fit has to undo shows: unequal channels on a grey,
    // flare lifting black, and a response that no single gamma explains.
    const ScannerModel model = DefaultFlatbed();
    double black[3], grey[3], white[3];
    const double labBlack[3] = {0, 0, 0}, labGrey[3] = {50, 0, 0}, labWhite[3] = {100, 0, 0};
    ScanColour(model, labBlack, black);
    ScanColour(model, labGrey, grey);
    ScanColour(model, labWhite, white);
    for (int c = 0; c < 3; ++c)
        EXPECT_GT(black[c], 0.05) << c;
    // Checked on a mid grey and again on white, so the channels must differ at both levels.
    EXPECT_GT(std::fabs(grey[0] - grey[2]), 0.01);
    EXPECT_GT(std::fabs(white[0] - white[2]), 0.01);


    // The S-curve and the second-order crosstalk each move real colours.
    ScannerModel noCurve = model, noSecondOrder = model;
    // Each copy has one effect switched off, so a difference from the full model is due to that
    // effect alone.
    noCurve.sCurve = 0.0;
    for (double &s : noSecondOrder.secondOrder)
        s = 0.0;
    for (const ScannerModel *changed : {&noCurve, &noSecondOrder}) {
        double largest[3] = {};
        for (const Patch &p : ColorChecker24()) {
            double a[3], b[3];
            ScanColour(model, p.lab, a);
            ScanColour(*changed, p.lab, b);
            for (int c = 0; c < 3; ++c)
                largest[c] = std::max(largest[c], std::fabs(a[c] - b[c]));
        }
        // The largest change over the 24 patches is held per channel, so an effect that misses one
        // channel fails. 0.004 is about one step of an 8-bit scan, 1 / 255.
        for (int c = 0; c < 3; ++c)
            EXPECT_GT(largest[c], 0.004) << (changed == &noCurve ? "S-curve" : "second order") << " " << c;
    }
}

TEST(SyntheticScanner, NoiseIsSeededAndSized) {
    const ScannerModel model = DefaultFlatbed();
    std::vector<Patch> clean = It8LikeTarget(300, 1), a = clean, b = clean, c = clean;
    // No noise is added here, which gives the baseline the noise is measured against.
    ScanPatches(model, clean, 0.0, 5);
    ScanPatches(model, a, 0.004, 5);
    ScanPatches(model, b, 0.004, 5);
    ScanPatches(model, c, 0.004, 6);
    double squares = 0.0;
    int differ = 0, counted = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(a[i].rgb[k], b[i].rgb[k]);
            differ += a[i].rgb[k] != c[i].rgb[k];
            // 0.05 is over twelve times the noise of 0.004, so no limit at 0 or 1 can cut the
            // noise short and make it look smaller.
            if (clean[i].rgb[k] > 0.05 && clean[i].rgb[k] < 0.95) {
                const double d = a[i].rgb[k] - clean[i].rgb[k];
                squares += d * d;
                ++counted;
            }
        }
    // Out of 900 values, which leaves room for some that agree under both seeds.
    EXPECT_GT(differ, 800);
    EXPECT_NEAR(std::sqrt(squares / counted), 0.004, 0.0006);
}

TEST(SyntheticTargets, ColorCheckerNamesAndValues) {
    const std::vector<Patch> patches = ColorChecker24();
    ASSERT_EQ(patches.size(), 24u);
    EXPECT_EQ(patches[0].name, "A01");
    EXPECT_EQ(patches[23].name, "D06");
    // Four rows of six: index 18 is D01, and index 14 below is C03.
    EXPECT_DOUBLE_EQ(patches[18].lab[0], 96.54); // the white patch
    EXPECT_DOUBLE_EQ(patches[14].lab[1], 53.38); // red
}

TEST(SyntheticTargets, It8LikeTargetIsAnIt8FieldAndGreyScale) {
    const std::vector<Patch> patches = It8LikeTarget(288, 3);
    ASSERT_EQ(patches.size(), 288u);
    std::set<std::string> names;
    for (const Patch &p : patches) {
        names.insert(p.name);
        EXPECT_GE(p.lab[0], 5.0);
        EXPECT_LE(p.lab[0], 96.0);
        EXPECT_LT(std::hypot(p.lab[1], p.lab[2]), 100.0);
    }
    // Fewer would mean duplicate names, which would make matching by name ambiguous.
    EXPECT_EQ(names.size(), 288u);
    for (const char *name : {"GS0", "GS23", "A1", "A22", "L1", "L22"})
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_DOUBLE_EQ(patches[0].lab[0], 96.0);
    EXPECT_DOUBLE_EQ(patches[23].lab[0], 5.0);

    // Spread over the gamut: every hue quadrant and lightness band is used.
    int quadrants[4] = {}, bands[4] = {};
    for (std::size_t i = 24; i < patches.size(); ++i) {
        const Patch &p = patches[i];
        // Negative a* adds 1 and negative b* adds 2, so a* -5 with b* 30 falls in quadrant 1. Zero
        // counts as positive.
        ++quadrants[(p.lab[1] >= 0 ? 0 : 1) + (p.lab[2] >= 0 ? 0 : 2)];
        // Bands are 23 wide from L* 5, so L* 60 gives 55 / 23 and band 2. The limit keeps the
        // index inside the array.
        ++bands[std::min(3, int((p.lab[0] - 5.0) / 23.0))];
    }
    for (int q = 0; q < 4; ++q) {
        // The 264 patches after the grey scale would give 66 to each quadrant if spread evenly.
        EXPECT_GT(quadrants[q], 25) << q;
        EXPECT_GT(bands[q], 10) << q;
    }

    // Another seed, another set; the same seed, the same set.
    EXPECT_NE(It8LikeTarget(288, 4)[100].lab[0], patches[100].lab[0]);
    EXPECT_EQ(It8LikeTarget(288, 3)[100].lab[0], patches[100].lab[0]);
    // 24 greys and twelve rows of 22 fill indices 0 to 287, so row M starts at 288 and index 300
    // is its thirteenth patch.
    EXPECT_EQ(It8LikeTarget(400, 3)[300].name, "M13");
}

} // namespace
} // namespace tintara::measure
