#include "fit/Fitter.h"

#include <cmath>
#include <random>

#include "engine/TermCounts.h"
#include "fit/ExactPipeline.h"
#include "fit/Refine.h"
#include "profile/info/ProfileInfo.h"

namespace tintara::fit {

namespace {

// Term counts worth trying: the one- and two-term lists leave colours out.
constexpr std::int32_t kCandidates[] = {3, 4, 6, 7, 8, 9, 10, 11, 14, 20, 23, 26, 35};

// Ridge strengths (per patch, on the encoded 0..1 scale) of the matrix's
// least-squares starts for the refinement; 0 is the plain start.
constexpr double kRidgeStarts[] = {0.0, 1e-5, 1e-4};

PassStats Stats(const PassErrors &errors) { return {Summarise(errors.eight), Summarise(errors.sixteen)}; }

// Fold of each patch: a shuffle fixed by the seed on every platform (the
// standard library's distributions are not).
std::vector<int> FoldOf(std::size_t count, int folds, std::uint32_t seed) {
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    std::mt19937 random(seed);
    for (std::size_t i = count; i > 1; --i) {
        std::size_t j = static_cast<std::size_t>(random() % i);
        std::swap(order[i - 1], order[j]);
    }
    std::vector<int> fold(count);
    for (std::size_t position = 0; position < count; ++position)
        fold[order[position]] = static_cast<int>(position % static_cast<std::size_t>(folds));
    return fold;
}

// The cross-validated mean error the depth asks to be low.
double Score(const PassStats &stats, Depth depth) {
    switch (depth) {
    case Depth::Eight:
        return stats.eight.mean;
    case Depth::Sixteen:
        return stats.sixteen.mean;
    case Depth::Both:
        break;
    }
    return 0.5 * (stats.eight.mean + stats.sixteen.mean);
}

bool Finite(const double v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

} // namespace

std::size_t MinimumPatches(std::int32_t terms) { return static_cast<std::size_t>(2 * terms + 4); }

std::vector<std::int32_t> CandidateTermCounts(std::size_t count) {
    std::vector<std::int32_t> counts;
    for (std::int32_t t : kCandidates)
        if (MinimumPatches(t) <= count)
            counts.push_back(t);
    return counts;
}

bool CheckPatches(const std::vector<measure::Patch> &patches, const FitOptions &options, std::string &error) {
    for (const measure::Patch &patch : patches)
        if (!Finite(patch.rgb) || !Finite(patch.lab)) {
            error = "patch " + patch.name + (patch.source.empty() ? "" : " of " + patch.source) +
                    " holds a value that is not a finite number";
            return false;
        }
    if (options.terms != 0) {
        if (!IsSupportedTermCount(options.terms)) {
            error = "no term list has " + std::to_string(options.terms) + " terms (term counts: " +
                    info::SupportedTermCountsText() + ")";
            return false;
        }
        if (patches.size() < MinimumPatches(options.terms)) {
            error = "too few patches for " + std::to_string(options.terms) + " terms: it needs at least " +
                    std::to_string(MinimumPatches(options.terms)) + ", the measurements hold " +
                    std::to_string(patches.size());
            return false;
        }
    } else if (CandidateTermCounts(patches.size()).empty()) {
        error = "too few patches for any model: it needs at least " + std::to_string(MinimumPatches(3)) +
                ", the measurements hold " + std::to_string(patches.size());
        return false;
    }
    if (options.folds < 2 || static_cast<std::size_t>(options.folds) > patches.size()) {
        error = "cross-validation needs 2 folds or more, and no more folds than patches";
        return false;
    }
    return true;
}

void FitTerms(const std::vector<measure::Patch> &patches, std::int32_t terms, const FitOptions &options,
              FittedProfile &baseline, FittedProfile &refined) {
    colour::SpaceConverter converter(options.space);
    TrainingSet set = MakeTrainingSet(patches, converter);
    ExactPipeline pipeline;
    baseline = PlainProfile(terms);
    FitMatrixLeastSquares(pipeline, baseline, set);

    // Where the least-squares matrix chases encoded values the passes clamp
    // (colours outside the space), its refinement to CIEDE2000 stops in a
    // poor minimum; a ridge start, pulled towards small weights, leads to a
    // far better one there and to none worse elsewhere. Each start is given a
    // short refinement with the plain input polynomials, and the one that
    // ends with the lowest training error goes on to the input polynomials
    // and the search. Whether the whole refinement is kept is still decided
    // on patches left out.
    double bestRidge = 0.0, bestStart = 0.0;
    for (double ridge : kRidgeStarts) {
        FittedProfile start = baseline;
        FitMatrixLeastSquares(pipeline, start, set, ridge);
        FitMatrixToDeltaE(pipeline, start, set, converter, options.depth, 2);
        const double objective = ExactObjective(pipeline, start, set, converter, options.depth);
        if (ridge == kRidgeStarts[0] || objective < bestStart) {
            bestStart = objective;
            bestRidge = ridge;
        }
    }
    refined = baseline;
    ChooseInputPolynomials(pipeline, refined, set, converter, options.depth, bestRidge);
    LocalSearch(pipeline, refined, set, converter, options.depth);
    // The refinement must not lose to where it started.
    if (ExactObjective(pipeline, refined, set, converter, options.depth) >
        ExactObjective(pipeline, baseline, set, converter, options.depth))
        refined = baseline;
}

bool Fit(const std::vector<measure::Patch> &patches, const FitOptions &options, FitResult &result,
         std::string &error) {
    if (!CheckPatches(patches, options, error))
        return false;
    colour::SpaceConverter converter(options.space);
    std::vector<std::int32_t> counts =
        options.terms != 0 ? std::vector<std::int32_t>{options.terms} : CandidateTermCounts(patches.size());
    std::vector<int> fold = FoldOf(patches.size(), options.folds, options.seed);
    auto progress = [&](const std::string &text) {
        if (options.progress)
            options.progress(text);
    };

    result = FitResult();
    ExactPipeline pipeline;
    double bestScore = 0.0;
    std::vector<FittedProfile> baselines, refinedProfiles;
    for (std::int32_t terms : counts) {
        TermsTrial trial;
        trial.terms = terms;
        // Cross-validation: each fold's patches corrected by a fit to the others.
        PassErrors held, heldBaseline;
        held.eight.assign(patches.size(), 0.0);
        held.sixteen.assign(patches.size(), 0.0);
        heldBaseline = held;
        for (int f = 0; f < options.folds; ++f) {
            progress("T = " + std::to_string(terms) + ": fold " + std::to_string(f + 1) + " of " +
                     std::to_string(options.folds));
            std::vector<measure::Patch> train, test;
            std::vector<std::size_t> testIndex;
            for (std::size_t i = 0; i < patches.size(); ++i)
                if (fold[i] == f) {
                    test.push_back(patches[i]);
                    testIndex.push_back(i);
                } else {
                    train.push_back(patches[i]);
                }
            FittedProfile foldBaseline, foldRefined;
            FitTerms(train, terms, options, foldBaseline, foldRefined);
            pipeline.Load(foldRefined);
            PassErrors e = pipeline.Errors(test, converter);
            pipeline.Load(foldBaseline);
            PassErrors b = pipeline.Errors(test, converter);
            for (std::size_t j = 0; j < testIndex.size(); ++j) {
                held.eight[testIndex[j]] = e.eight[j];
                held.sixteen[testIndex[j]] = e.sixteen[j];
                heldBaseline.eight[testIndex[j]] = b.eight[j];
                heldBaseline.sixteen[testIndex[j]] = b.sixteen[j];
            }
        }
        trial.crossValidated = Stats(held);
        trial.baselineCrossValidated = Stats(heldBaseline);

        progress("T = " + std::to_string(terms) + ": all patches");
        FittedProfile baseline, refined;
        FitTerms(patches, terms, options, baseline, refined);
        pipeline.Load(refined);
        trial.training = Stats(pipeline.Errors(patches, converter));
        pipeline.Load(baseline);
        trial.baselineTraining = Stats(pipeline.Errors(patches, converter));

        double score = Score(trial.crossValidated, options.depth);
        double baselineScore = Score(trial.baselineCrossValidated, options.depth);
        if (baselineScore < score) {
            trial.refinementKept = false;
            score = baselineScore;
        }
        if (result.trials.empty() || score < bestScore) {
            bestScore = score;
            result.chosen = result.trials.size();
            result.profile = trial.refinementKept ? refined : baseline;
            result.baseline = baseline;
            result.crossValidatedErrors = trial.refinementKept ? held : heldBaseline;
        }
        result.trials.push_back(trial);
    }
    PinToneTables(result.profile);
    return true;
}

void PinToneTables(FittedProfile &profile) {
    // A channel without points keeps whatever table the engine held before,
    // so a profile activated after another would inherit its tone curve.
    // One point on the identity rebuilds the identity table exactly.
    for (std::vector<CtrlPoint> &curve : profile.curves) {
        if (!curve.empty())
            continue;
        std::vector<CtrlPoint> pinned = {{128, 128}};
        std::uint8_t table[256];
        BuildToneTable(pinned, table);
        bool identity = true;
        for (int i = 0; i < 256; ++i)
            identity = identity && table[i] == i;
        if (identity)
            curve = pinned;
    }
}

} // namespace tintara::fit
