// Fits to the synthetic flatbed: a ColorChecker chooses among the models
// its 24 patches support; on an IT8-like target the refined fit beats the
// plain least-squares one on patches it never saw; the fit is the same on
// every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

#include "FitTestSupport.h"
#include "base/ErrorStats.h"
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
    EXPECT_LT(base::Mean(better.eight), 0.9 * base::Mean(plain.eight));
    EXPECT_LT(base::Mean(better.sixteen), 0.9 * base::Mean(plain.sixteen));
    // And on the training patches, through the pass it was fitted for.
    options.depth = fit::Depth::Sixteen;
    fit::FitTerms(training, 10, options, baseline, refined);
    pipeline.Load(baseline);
    double plainTraining = base::Mean(pipeline.Errors(training, converter).sixteen);
    pipeline.Load(refined);
    EXPECT_LT(base::Mean(pipeline.Errors(training, converter).sixteen), plainTraining);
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

void ExpectSameStats(const fit::PassStats &a, const fit::PassStats &b, const std::string &what) {
    for (const auto &[x, y] : {std::pair{a.eight, b.eight}, std::pair{a.sixteen, b.sixteen}}) {
        EXPECT_EQ(x.mean, y.mean) << what;
        EXPECT_EQ(x.median, y.median) << what;
        EXPECT_EQ(x.p95, y.p95) << what;
        EXPECT_EQ(x.max, y.max) << what;
    }
}

void ExpectSameProfile(const fit::FittedProfile &a, const fit::FittedProfile &b, const std::string &what) {
    EXPECT_EQ(a.terms, b.terms) << what;
    EXPECT_EQ(a.matrix, b.matrix) << what;
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(std::equal(a.coef[c], a.coef[c] + 6, b.coef[c])) << what << " channel " << c;
        ASSERT_EQ(a.curves[c].size(), b.curves[c].size()) << what << " channel " << c;
        for (std::size_t j = 0; j < a.curves[c].size(); ++j) {
            EXPECT_EQ(a.curves[c][j].x, b.curves[c][j].x) << what;
            EXPECT_EQ(a.curves[c][j].y, b.curves[c][j].y) << what;
        }
    }
}

// Every term count, fold and start is a fit of its own: on one thread or
// on several, the same figures to the bit.
TEST(SyntheticFit, SameResultOnAnyNumberOfThreads) {
    fittest::QuietTrace quiet;
    std::vector<measure::Patch> patches = measure::It8LikeTarget(40, 4);
    measure::ScanPatches(measure::DefaultFlatbed(), patches, 0.002, 3);
    fit::FitOptions options;
    options.folds = 3;
    fit::FitResult results[2];
    const unsigned threads[2] = {1, 4};
    std::string error;
    for (int run = 0; run < 2; ++run) {
        options.threads = threads[run];
        ASSERT_TRUE(fit::Fit(patches, options, results[run], error)) << error;
    }
    const fit::FitResult &one = results[0], &many = results[1];
    ASSERT_GT(one.trials.size(), 1u);
    ASSERT_EQ(one.trials.size(), many.trials.size());
    EXPECT_EQ(one.chosen, many.chosen);
    ExpectSameProfile(one.profile, many.profile, "profile");
    ExpectSameProfile(one.baseline, many.baseline, "baseline");
    EXPECT_EQ(one.crossValidatedErrors.eight, many.crossValidatedErrors.eight);
    EXPECT_EQ(one.crossValidatedErrors.sixteen, many.crossValidatedErrors.sixteen);
    for (std::size_t t = 0; t < one.trials.size(); ++t) {
        const std::string what = "T = " + std::to_string(one.trials[t].terms);
        EXPECT_EQ(one.trials[t].terms, many.trials[t].terms);
        EXPECT_EQ(one.trials[t].refinementKept, many.trials[t].refinementKept) << what;
        ExpectSameStats(one.trials[t].training, many.trials[t].training, what + " training");
        ExpectSameStats(one.trials[t].crossValidated, many.trials[t].crossValidated, what + " cross-validated");
        ExpectSameStats(one.trials[t].baselineTraining, many.trials[t].baselineTraining, what + " baseline");
        ExpectSameStats(one.trials[t].baselineCrossValidated, many.trials[t].baselineCrossValidated,
                        what + " baseline cross-validated");
    }

    // One term count on its own: its starts run side by side.
    fit::FittedProfile baselines[2], refined[2];
    for (int run = 0; run < 2; ++run) {
        options.threads = threads[run];
        fit::FitTerms(patches, 10, options, baselines[run], refined[run]);
    }
    ExpectSameProfile(baselines[0], baselines[1], "FitTerms baseline");
    ExpectSameProfile(refined[0], refined[1], "FitTerms refined");
}

} // namespace
