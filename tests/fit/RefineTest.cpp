// The refinement's Levenberg-Marquardt: its damping keeps refused trials
// (each a pass over the colours) rare, a round of the reweighting ends once
// its steps have stopped gaining, and each round starts from the same
// damping, so that fits the passes clamp still reach their minimum; the fit
// gets better than the least-squares matrix it starts from.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "FitTestSupport.h"
#include "fit/ExactPipeline.h"
#include "base/ErrorStats.h"
#include "fit/FitReport.h"
#include "fit/Fitter.h"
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
    // made about 2.4 trials a step here; the gain's share of what the model
    // promised makes about 2.0 (the first steps of each round, from the
    // round's starting damping, are the ones refused).
    EXPECT_LT(total.trials, 11 * total.steps / 5) << total.trials << " trials for " << total.steps << " steps";
    // Every round run on to its twelve steps, settled or not, would make
    // 12 a round (here the 16-bit fit in ProPhoto settles in about 9).
    EXPECT_LT(total.steps, 12 * total.rounds) << total.steps << " steps in " << total.rounds << " rounds";
}

TEST(Refinement, ClampedFitsReachTheirMinimumOnHeldOutPatches) {
    fittest::QuietTrace quiet;
    // A large IT8-like print through the synthetic flatbed, 288 patches to
    // train and the rest held out, corrected into sRGB, which clamps much of
    // it. Damping carried over from one reweighting round to the next left
    // the T = 20 fit short of its minimum: 1.56 dE00 held out in the 16-bit
    // pass against 1.48 when every round starts afresh.
    std::vector<measure::Patch> all = measure::It8LikeTarget(2871, 7);
    measure::ScanPatches(measure::DefaultFlatbed(), all, 0.002, 1011);
    std::vector<std::size_t> order(all.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::mt19937 random(6);
    for (std::size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[random() % i]);
    std::vector<measure::Patch> train, held;
    for (std::size_t i = 0; i < order.size(); ++i)
        (i < 288 ? train : held).push_back(all[order[i]]);
    fit::FitOptions options;
    options.space = colour::Space::Srgb;
    options.terms = 20;
    fit::FitResult result;
    std::string error;
    ASSERT_TRUE(fit::Fit(train, options, result, error)) << error;
    fit::ExactPipeline pipeline;
    pipeline.Load(result.profile);
    const colour::SpaceConverter converter(colour::Space::Srgb);
    const double mean = base::Summarise(pipeline.Errors(held, converter).sixteen).mean;
    EXPECT_LT(mean, 1.52) << "held-out mean dE00 of the 16-bit pass";
}

} // namespace
