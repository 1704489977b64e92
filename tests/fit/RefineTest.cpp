// The refinement's Levenberg-Marquardt: its damping keeps refused trials
// (each a pass over the colours) rare, and a round of the reweighting ends
// once its steps have stopped gaining, while the fit still gets better
// than the least-squares matrix it starts from.
#include <gtest/gtest.h>

#include <string>

#include "FitTestSupport.h"
#include "fit/ExactPipeline.h"
#include "fit/FitReport.h"
#include "fit/Refine.h"
#include "measure/SyntheticScanner.h"

namespace {

using namespace tintara;

struct Case {
    colour::Space space;
    std::int32_t terms;
    fit::Depth depth;
    // Fewer steps than this a round on average: a round run to its cap
    // takes 12. Inside the space the rounds settle in about 8; where the
    // passes clamp part of the target most run on to 11 or 12.
    int stepsPerRound;
};

TEST(Refinement, FewRefusedTrialsAndRoundsEndedWhenSettled) {
    fittest::QuietTrace quiet;
    // An IT8-like print through the synthetic flatbed: inside ProPhoto,
    // reaching outside sRGB, where the passes clamp.
    std::vector<measure::Patch> patches = measure::It8LikeTarget(288, 3);
    measure::ScanPatches(measure::DefaultFlatbed(), patches, 0.002, 5);
    const Case cases[] = {
        {colour::Space::ProPhoto, 20, fit::Depth::Both, 9},
        {colour::Space::ProPhoto, 10, fit::Depth::Sixteen, 9},
        {colour::Space::Srgb, 20, fit::Depth::Both, 12},
        {colour::Space::Srgb, 7, fit::Depth::Eight, 12},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(colour::SpaceName(c.space)) + ", T = " + std::to_string(c.terms) +
                                 ", depth " + fit::DepthName(c.depth);
        colour::SpaceConverter converter(c.space);
        const fit::TrainingSet set = fit::MakeTrainingSet(patches, converter);
        fit::ExactPipeline pipeline;
        fit::FittedProfile profile = fit::PlainProfile(c.terms);
        fit::FitMatrixLeastSquares(pipeline, profile, set);
        const double start = fit::ExactObjective(pipeline, profile, set, converter, c.depth);
        fit::RefinementCounts counts;
        fit::FitMatrixToDeltaE(pipeline, profile, set, converter, c.depth, fit::kFullRounds, &counts);
        ASSERT_GT(counts.rounds, 1) << what;
        ASSERT_LE(counts.rounds, fit::kFullRounds) << what;
        // Lowering the damping after every accepted step, whatever it
        // gained, had about one trial refused for each step taken.
        EXPECT_LT(counts.trials, 3 * counts.steps / 2) << what << ": " << counts.trials << " trials for "
                                                         << counts.steps << " steps";
        // Rounds ended once settled, not run on to their twelve steps.
        EXPECT_LT(counts.steps, c.stepsPerRound * counts.rounds) << what << ": " << counts.steps << " steps in "
                                                    << counts.rounds << " rounds";
        // And the stand-in's minimum is a better fit through the engine's
        // exact passes than where it started.
        EXPECT_LT(fit::ExactObjective(pipeline, profile, set, converter, c.depth), start) << what;
    }
}

} // namespace
