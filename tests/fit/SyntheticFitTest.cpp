// Fits to the synthetic flatbed: a ColorChecker chooses among the models
// its 24 patches support; on an IT8-like target the refined fit beats the
// plain least-squares one on patches it never saw; the fit is the same on
// every run.
#include <gtest/gtest.h>

#include <random>

#include "FitTestSupport.h"
#include "fit/ExactPipeline.h"
#include "fit/Fitter.h"
#include "measure/SyntheticScanner.h"

namespace {

using namespace tintara;

void Split(std::vector<measure::Patch> all, std::size_t train, std::vector<measure::Patch> &training,
           std::vector<measure::Patch> &held) {
    std::mt19937 random(17);
    for (std::size_t i = all.size(); i > 1; --i)
        std::swap(all[i - 1], all[random() % i]);
    training.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(train));
    held.assign(all.begin() + static_cast<std::ptrdiff_t>(train), all.end());
}

TEST(SyntheticFit, ColorCheckerChoosesAmongTheModelsItSupports) {
    fittest::QuietTrace quiet;
    std::vector<measure::Patch> patches = measure::ColorChecker24();
    measure::ScanPatches(measure::DefaultFlatbed(), patches, 0.001, 4);
    fit::FitOptions options;
    options.folds = 3;
    fit::FitResult result;
    std::string error;
    ASSERT_TRUE(fit::Fit(patches, options, result, error)) << error;
    ASSERT_EQ(result.trials.size(), fit::CandidateTermCounts(24).size());
    for (const fit::TermsTrial &trial : result.trials)
        EXPECT_LE(trial.terms, 10);
    const fit::TermsTrial &chosen = result.trials[result.chosen];
    EXPECT_EQ(chosen.terms, result.profile.terms);
    // The choice is the lowest cross-validated error of the kept fits.
    for (const fit::TermsTrial &trial : result.trials) {
        const fit::PassStats &kept =
            trial.refinementKept ? trial.crossValidated : trial.baselineCrossValidated;
        const fit::PassStats &best =
            chosen.refinementKept ? chosen.crossValidated : chosen.baselineCrossValidated;
        EXPECT_GE(kept.eight.mean + kept.sixteen.mean, best.eight.mean + best.sixteen.mean) << trial.terms;
    }
    // A usable profile: colour errors of a few units at most on a 24-patch chart.
    EXPECT_LT(chosen.training.sixteen.mean, 3.0);
}

// A printed target reaches outside sRGB: the least-squares fit chases
// encoded values the passes clamp, the fit to CIEDE2000 does not.
TEST(SyntheticFit, RefinedBeatsPlainOnHeldOutPatches) {
    fittest::QuietTrace quiet;
    std::vector<measure::Patch> all = measure::It8LikeTarget(600, 5);
    measure::ScanPatches(measure::DefaultFlatbed(), all, 0.002, 8);
    std::vector<measure::Patch> training, held;
    Split(all, 160, training, held);

    colour::SpaceConverter converter(colour::Space::Srgb);
    fit::FitOptions options;
    fit::FittedProfile baseline, refined;
    fit::FitTerms(training, 10, options, baseline, refined);
    fit::ExactPipeline pipeline;
    pipeline.Load(baseline);
    fit::PassErrors plain = pipeline.Errors(held, converter);
    pipeline.Load(refined);
    fit::PassErrors better = pipeline.Errors(held, converter);
    EXPECT_LT(fit::Mean(better.eight), 0.9 * fit::Mean(plain.eight));
    EXPECT_LT(fit::Mean(better.sixteen), 0.9 * fit::Mean(plain.sixteen));
    // And on the training patches, through the pass it was fitted for.
    options.depth = fit::Depth::Sixteen;
    fit::FitTerms(training, 10, options, baseline, refined);
    pipeline.Load(baseline);
    double plainTraining = fit::Mean(pipeline.Errors(training, converter).sixteen);
    pipeline.Load(refined);
    EXPECT_LT(fit::Mean(pipeline.Errors(training, converter).sixteen), plainTraining);
}

TEST(SyntheticFit, SameResultOnEveryRun) {
    fittest::QuietTrace quiet;
    std::vector<measure::Patch> patches = measure::It8LikeTarget(60, 2);
    measure::ScanPatches(measure::DefaultFlatbed(), patches, 0.002, 1);
    fit::FitOptions options;
    options.terms = 7;
    options.folds = 3;
    fit::FitResult first, second;
    std::string error;
    ASSERT_TRUE(fit::Fit(patches, options, first, error)) << error;
    ASSERT_TRUE(fit::Fit(patches, options, second, error)) << error;
    EXPECT_EQ(first.profile.matrix, second.profile.matrix);
    EXPECT_EQ(first.trials[0].crossValidated.eight.mean, second.trials[0].crossValidated.eight.mean);
}

} // namespace
