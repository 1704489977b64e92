#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "colour/LoopColour.h"

namespace tintara::colour {
namespace {

constexpr Space kSpaces[] = {Space::Srgb, Space::AdobeRgb, Space::ProPhoto};

// Encoded RGB on a lattice of 0 to 1 in steps of 1/20 (the ends, greys,
// the primaries' edges of the cube), the colours the loop meets.
std::vector<double> Lattice() {
    std::vector<double> rgb;
    for (int r = 0; r <= 20; ++r)
        for (int g = 0; g <= 20; ++g)
            for (int b = 0; b <= 20; ++b)
                rgb.insert(rgb.end(), {r / 20.0, g / 20.0, b / 20.0});
    return rgb;
}

TEST(LoopColour, LabIsLittleCmsToTheToleranceOnADenseSample) {
    const std::vector<double> rgb = Lattice();
    const std::size_t n = rgb.size() / 3;
    for (Space space : kSpaces) {
        SCOPED_TRACE(SpaceName(space));
        SpaceConverter converter(space);
        LoopColour loop(space);
        std::vector<double> lab(rgb.size());
        converter.RgbToLab(rgb.data(), lab.data(), n);
        double worst = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            double fast[3];
            loop.RgbToLab(&rgb[3 * i], fast);
            for (int j = 0; j < 3; ++j)
                worst = std::max(worst, std::fabs(fast[j] - lab[3 * i + j]));
        }
        EXPECT_LE(worst, kLoopTolerance);
    }
}

// Reference colours about each lattice colour: near it (the loop's usual
// case), far from it, greys (no hue), the colour itself (no difference) and
// a hue turned by 175 degrees. From the same CIELAB the formula is Little
// CMS's to the tolerance everywhere, across the hue's wrap too; from encoded
// RGB wherever CIEDE2000 is continuous: it jumps where the hues are 180
// degrees apart, and there a difference in the last bits picks the side;
// and it weighs the hue of a grey in full, which for Little CMS's greys is
// that of its single-precision noise (chroma 1e-5), so colours of chroma
// under 1e-3 are compared from the same CIELAB only.
TEST(LoopColour, DeltaE00IsLittleCmsToTheToleranceOnADenseSample) {
    const std::vector<double> rgb = Lattice();
    const std::size_t n = rgb.size() / 3;
    std::mt19937 random(11);
    std::normal_distribution<double> near(0.0, 1.0), far(0.0, 20.0);
    const double turn = 175.0 * 3.14159265358979323846 / 180.0;
    for (Space space : kSpaces) {
        SCOPED_TRACE(SpaceName(space));
        SpaceConverter converter(space);
        LoopColour loop(space);
        std::vector<double> lab(rgb.size());
        converter.RgbToLab(rgb.data(), lab.data(), n);
        double worst = 0.0, worstSameLab = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double *c = &lab[3 * i];
            const double references[][3] = {
                {c[0] + near(random), c[1] + near(random), c[2] + near(random)},
                {c[0] + far(random), c[1] + far(random), c[2] + far(random)},
                {c[0] + near(random), 0.0, 0.0},
                {c[0], c[1], c[2]},
                {c[0], c[1] * std::cos(turn) - c[2] * std::sin(turn),
                 c[1] * std::sin(turn) + c[2] * std::cos(turn)},
            };
            const bool grey = std::hypot(c[1], c[2]) < 1e-3;
            for (const double *reference : references) {
                const double expected = DeltaE00(reference, c);
                if (!grey)
                    worst = std::max(worst, std::fabs(loop.DeltaE00(reference, &rgb[3 * i]) - expected));
                worstSameLab = std::max(worstSameLab, std::fabs(LoopDeltaE00(reference, c) - expected));
            }
            const double opposite[3] = {c[0] + 1.0, -c[1], -c[2]};
            worstSameLab =
                std::max(worstSameLab, std::fabs(LoopDeltaE00(opposite, c) - DeltaE00(opposite, c)));
        }
        EXPECT_LE(worst, kLoopTolerance);
        EXPECT_LE(worstSameLab, kLoopTolerance);
    }
}

// The gradient is that of the loop's own CIEDE2000, against central
// differences where the formula is smooth (away from equal colours, greys
// and the clamp at 0).
TEST(LoopColour, GradientIsTheDerivativeOfDeltaE00) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.05, 0.95);
    std::normal_distribution<double> offset(0.0, 3.0);
    for (Space space : kSpaces) {
        SCOPED_TRACE(SpaceName(space));
        LoopColour loop(space);
        for (int k = 0; k < 300; ++k) {
            const double rgb[3] = {unit(random), unit(random), unit(random)};
            double lab[3];
            loop.RgbToLab(rgb, lab);
            const double reference[3] = {lab[0] + offset(random), lab[1] + offset(random),
                                         lab[2] + offset(random)};
            double gradient[3];
            const double e = loop.DeltaE00(reference, rgb, gradient);
            EXPECT_EQ(e, loop.DeltaE00(reference, rgb));
            for (int c = 0; c < 3; ++c) {
                const double h = 1e-6;
                double up[3] = {rgb[0], rgb[1], rgb[2]}, down[3] = {rgb[0], rgb[1], rgb[2]};
                up[c] += h;
                down[c] -= h;
                const double numeric =
                    (loop.DeltaE00(reference, up) - loop.DeltaE00(reference, down)) / (2 * h);
                EXPECT_NEAR(gradient[c], numeric, 1e-5 * std::max(1.0, std::fabs(numeric))) << k << " " << c;
            }
        }
    }
}

// Where the formula has no derivative the gradient is finite: a colour on
// its reference, a grey reference, black.
TEST(LoopColour, GradientIsFiniteWhereTheFormulaHasNoDerivative) {
    LoopColour loop(Space::ProPhoto);
    const double grey[3] = {0.5, 0.5, 0.5};
    double greyLab[3];
    loop.RgbToLab(grey, greyLab);
    const double cases[][2][3] = {
        {{greyLab[0], greyLab[1], greyLab[2]}, {0.5, 0.5, 0.5}},
        {{50.0, 0.0, 0.0}, {0.5, 0.5, 0.5}},
        {{50.0, 0.0, 0.0}, {0.2, 0.6, 0.3}},
        {{10.0, 5.0, 5.0}, {0.0, 0.0, 0.0}},
    };
    for (const auto &[reference, rgb] : cases) {
        double gradient[3];
        const double e = loop.DeltaE00(reference, rgb, gradient);
        EXPECT_TRUE(std::isfinite(e));
        for (double g : gradient)
            EXPECT_TRUE(std::isfinite(g));
    }
    double gradient[3];
    EXPECT_EQ(loop.DeltaE00(greyLab, grey, gradient), 0.0);
}

} // namespace
} // namespace tintara::colour
