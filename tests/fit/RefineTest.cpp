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
};

TEST(Refinement, FewRefusedTrialsAndRoundsEndedWhenSettled) {
    fittest::QuietTrace quiet;
    // An IT8-like print through the synthetic flatbed: inside ProPhoto,
    // reaching outside sRGB, where the passes clamp.
    std::vector<measure::Patch> patches = measure::It8LikeTarget(288, 3);
    measure::ScanPatches(measure::DefaultFlatbed(), patches, 0.002, 5);
    const Case cases[] = {
        {colour::Space::ProPhoto, 20, fit::Depth::Both},
        {colour::Space::ProPhoto, 10, fit::Depth::Sixteen},
        {colour::Space::Srgb, 20, fit::Depth::Both},
        {colour::Space::Srgb, 7, fit::Depth::Eight},
    };
    fit::RefinementCounts total;
    for (const Case &c : cases) {
        const std::string what = std::string(colour::SpaceName(c.space)) +
                                 ", T = " + std::to_string(c.terms) + ", depth " + fit::DepthName(c.depth);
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
        ASSERT_LE(counts.steps, 12 * counts.rounds) << what;
        total.rounds += counts.rounds;
        total.steps += counts.steps;
        total.trials += counts.trials;
        // The stand-in's minimum is a better fit through the engine's exact
        // passes than where it started.
        EXPECT_LT(fit::ExactObjective(pipeline, profile, set, converter, c.depth), start) << what;
    }
    // Lowering the damping after every accepted step, whatever it gained,
    // refused about 0.85 trials a step here; now it is about 0.45.
    EXPECT_LT(total.trials, 8 * total.steps / 5) << total.trials << " trials for " << total.steps << " steps";
    // Every round run on to its twelve steps, settled or not, would make
    // 12 a round (here the 16-bit fit in ProPhoto settles in about 9).
    EXPECT_LT(total.steps, 12 * total.rounds) << total.steps << " steps in " << total.rounds << " rounds";
}

} // namespace
