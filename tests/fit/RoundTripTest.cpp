// Measurements made by running the engine on a known profile are fitted back
// to within the quantisation of the tables: the fit models the passes as
// they are, so what a profile did it can find again.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "FitTestSupport.h"
#include "base/ErrorStats.h"
#include "fit/ExactPipeline.h"
#include "fit/Fitter.h"

namespace {

using namespace tintara;

// A 10-term profile with cross products, squares and an offset: a mild
// scanner correction.
fit::FittedProfile KnownProfile() {
    fit::FittedProfile profile = fit::PlainProfile(10);
    const float rows[3][10] = {{0.92f, 0.06f, -0.02f, 0.05f, -0.03f, 0.01f, 0.04f, -0.02f, 0.0f, 0.012f},
                               {0.03f, 0.88f, 0.05f, -0.04f, 0.02f, 0.03f, -0.01f, 0.05f, -0.02f, 0.008f},
                               {-0.02f, 0.07f, 0.9f, 0.01f, 0.04f, -0.05f, 0.02f, 0.0f, 0.03f, 0.01f}};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 10; ++k)
            profile.Weight(c, k) = rows[c][k];
    return profile;
}

struct Case {
    fit::Depth depth;
    double meanBound, maxBound;
};

void PrintTo(const Case &c, std::ostream *out) { *out << (c.depth == fit::Depth::Sixteen ? "16-bit" : "8-bit"); }

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, KnownProfileIsFittedBack) {
    fittest::QuietTrace quiet;
    const Case c = GetParam();
    const bool sixteen = c.depth == fit::Depth::Sixteen;
    colour::SpaceConverter converter(colour::Space::Srgb);
    std::vector<measure::Patch> patches = fittest::RandomDevicePatches(150, 3);

    // The references are what the known profile makes of the patches.
    fit::ExactPipeline known;
    known.Load(KnownProfile());
    std::vector<double> rgb, lab(3 * patches.size());
    if (sixteen)
        known.Correct16(patches, rgb);
    else
        known.Correct8(patches, rgb);
    converter.RgbToLab(rgb.data(), lab.data(), patches.size());
    for (std::size_t i = 0; i < patches.size(); ++i)
        for (int j = 0; j < 3; ++j)
            patches[i].lab[j] = lab[3 * i + static_cast<std::size_t>(j)];

    fit::FitOptions options;
    options.depth = c.depth;
    fit::FittedProfile baseline, refined;
    fit::FitTerms(patches, 10, options, baseline, refined);

    fit::ExactPipeline fitted;
    fitted.Load(refined);
    fit::PassErrors errors = fitted.Errors(patches, converter);
    const std::vector<double> &e = sixteen ? errors.sixteen : errors.eight;
    double mean = base::Mean(e), worst = *std::max_element(e.begin(), e.end());
    EXPECT_LT(mean, c.meanBound);
    EXPECT_LT(worst, c.maxBound);
    if (sixteen) {
        // The matrix itself comes back to well under an output step.
        const fit::FittedProfile expected = KnownProfile();
        for (std::size_t i = 0; i < expected.matrix.size(); ++i)
            EXPECT_NEAR(refined.matrix[i], expected.matrix[i], 2e-4) << "entry " << i;
    } else {
        // Through the 8-bit pass other numbers can give the same codes; most
        // patches come out exactly as the known profile made them.
        std::vector<double> again;
        fitted.Correct8(patches, again);
        std::size_t same = 0;
        for (std::size_t i = 0; i < patches.size(); ++i)
            same += again[3 * i] == rgb[3 * i] && again[3 * i + 1] == rgb[3 * i + 1] &&
                    again[3 * i + 2] == rgb[3 * i + 2];
        EXPECT_GE(same, patches.size() * 8 / 10) << same << " of " << patches.size();
    }
}

INSTANTIATE_TEST_SUITE_P(BothPasses, RoundTrip,
                         ::testing::Values(Case{fit::Depth::Sixteen, 0.01, 0.05},
                                           Case{fit::Depth::Eight, 0.1, 0.8}),
                         [](const ::testing::TestParamInfo<Case> &param) {
                             return std::string(param.param.depth == fit::Depth::Sixteen ? "Pass16" : "Pass8");
                         });

} // namespace
