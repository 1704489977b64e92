#include "fit/Fitter.h"

#include <cmath>
#include <iterator>
#include <mutex>
#include <random>

#include "EngineFace.h"
#include "base/ErrorStats.h"
#include "base/ThreadPolicy.h"
#include "fit/ExactPipeline.h"
#include "fit/Refine.h"
#include "workers/ParallelFor.h"

namespace tintara::fit {

namespace {

// Term counts worth trying: the one- and two-term lists leave colours out.
constexpr std::int32_t kCandidates[] = {3, 4, 6, 7, 8, 9, 10, 11, 14, 20, 23, 26, 35};

// Ridge strengths (per patch, on the encoded 0..1 scale) of the matrix's
// least-squares starts for the refinement; 0 is the plain start.
constexpr double kRidgeStarts[] = {0.0, 1e-5, 1e-4};

PassStats Stats(const PassErrors &errors) { return {base::Summarise(errors.eight), base::Summarise(errors.sixteen)}; }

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

unsigned WorkerCount(unsigned threads) {
    return base::DefaultThreads(threads);
}

// Where the least-squares matrix chases encoded values the passes clamp
// (colours outside the space), its refinement to CIEDE2000 stops in a poor
// minimum; a ridge start, pulled towards small weights, leads to a far
// better one there and to none worse elsewhere. Each start is given a short
// refinement with the plain input polynomials, and the one that ends with
// the lowest training error goes on to the input polynomials and the
// search. Whether the whole refinement is kept is still decided on patches
// left out. Each start is fitted on an engine of its own.
RefinementStart MakeStart(const TrainingSet &set, std::int32_t terms, double ridge,
                          const colour::SpaceConverter &converter, Depth depth) {
    ExactPipeline pipeline;
    return StartRefinement(pipeline, PlainProfile(terms), set, converter, depth, ridge);
}

// The first of the starts with the lowest error.
std::size_t BestStart(const std::vector<RefinementStart> &starts, std::size_t first, std::size_t count) {
    std::size_t best = first;
    for (std::size_t i = first + 1; i < first + count; ++i)
        if (starts[i].objective < starts[best].objective)
            best = i;
    return best;
}

// The plain fit and its refinement from the ridge start chosen.
void RefineFromStart(const TrainingSet &set, const RefinementStart &start, const colour::SpaceConverter &converter,
                     Depth depth, FittedProfile &baseline, FittedProfile &refined) {
    ExactPipeline pipeline;
    baseline = PlainProfile(start.oneRound.terms);
    FitMatrixLeastSquares(pipeline, baseline, set);
    refined = baseline;
    ChooseInputPolynomials(pipeline, refined, set, converter, depth, start);
    LocalSearch(pipeline, refined, set, converter, depth);
    // The refinement must not lose to where it started.
    if (ExactObjective(pipeline, refined, set, converter, depth) >
        ExactObjective(pipeline, baseline, set, converter, depth))
        refined = baseline;
}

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
                    SupportedTermCountsText() + ")";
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
    const TrainingSet set = MakeTrainingSet(patches, converter);
    const std::vector<RefinementStart> starts = workers::MapIndices(
        std::size(kRidgeStarts), WorkerCount(options.threads),
        [&](std::size_t start) { return MakeStart(set, terms, kRidgeStarts[start], converter, options.depth); },
        "fit");
    RefineFromStart(set, starts[BestStart(starts, 0, starts.size())], converter, options.depth, baseline, refined);
}

bool Fit(const std::vector<measure::Patch> &patches, const FitOptions &options, FitResult &result,
         std::string &error) {
    if (!CheckPatches(patches, options, error))
        return false;
    colour::SpaceConverter converter(options.space);
    const std::vector<std::int32_t> counts =
        options.terms != 0 ? std::vector<std::int32_t>{options.terms} : CandidateTermCounts(patches.size());
    const std::vector<int> fold = FoldOf(patches.size(), options.folds, options.seed);
    const unsigned threads = WorkerCount(options.threads);

    // Subset f < folds trains on every fold but f and is judged on f; subset
    // folds trains on all patches. The training sets do not depend on T.
    const std::size_t subsets = static_cast<std::size_t>(options.folds) + 1;
    std::vector<TrainingSet> training(subsets);
    std::vector<std::vector<measure::Patch>> tested(subsets);
    std::vector<std::vector<std::size_t>> testedIndex(subsets);
    for (std::size_t s = 0; s < subsets; ++s) {
        std::vector<measure::Patch> train;
        for (std::size_t i = 0; i < patches.size(); ++i)
            if (s + 1 < subsets && static_cast<std::size_t>(fold[i]) == s) {
                tested[s].push_back(patches[i]);
                testedIndex[s].push_back(i);
            } else {
                train.push_back(patches[i]);
            }
        training[s] = MakeTrainingSet(train, converter);
    }
    tested.back() = patches;

    // Every (T, subset) is a fit of its own, on its own engine, its result
    // kept by index: what comes out is that of a plain loop whatever the
    // thread count. The largest T, the slowest, are taken first so that no
    // worker starts one late.
    const std::size_t fits = counts.size() * subsets;
    auto countOf = [&](std::size_t item) { return counts.size() - 1 - item / subsets; };
    auto subsetOf = [&](std::size_t item) { return item % subsets; };
    const std::size_t starts = std::size(kRidgeStarts);
    // Every start and every refinement is a piece of work, counted when done.
    std::mutex progressMutex;
    std::size_t done = 0;
    const std::size_t pieces = fits * starts + fits;
    auto pieceDone = [&]() {
        if (!options.progress)
            return;
        std::lock_guard<std::mutex> lock(progressMutex);
        options.progress(++done, pieces);
    };

    const std::vector<RefinementStart> made = workers::MapIndices(
        fits * starts, threads,
        [&](std::size_t index) {
            const std::size_t item = index / starts;
            RefinementStart start = MakeStart(training[subsetOf(item)], counts[countOf(item)],
                                              kRidgeStarts[index % starts], converter, options.depth);
            pieceDone();
            return start;
        },
        "fit");

    struct SubsetFit {
        FittedProfile baseline, refined;
        PassErrors refinedErrors, baselineErrors; // on the patches tested
    };
    std::vector<SubsetFit> subsetFits = workers::MapIndices(
        fits, threads,
        [&](std::size_t item) {
            SubsetFit out;
            RefineFromStart(training[subsetOf(item)], made[BestStart(made, item * starts, starts)], converter,
                            options.depth, out.baseline, out.refined);
            ExactPipeline pipeline;
            pipeline.Load(out.refined);
            out.refinedErrors = pipeline.Errors(tested[subsetOf(item)], converter);
            pipeline.Load(out.baseline);
            out.baselineErrors = pipeline.Errors(tested[subsetOf(item)], converter);
            pieceDone();
            return out;
        },
        "fit");

    // In the order of the term counts, as a plain loop would.
    result = FitResult();
    double bestScore = 0.0;
    for (std::size_t c = 0; c < counts.size(); ++c) {
        auto fitOf = [&](std::size_t s) -> SubsetFit & {
            return subsetFits[(counts.size() - 1 - c) * subsets + s];
        };
        TermsTrial trial;
        trial.terms = counts[c];
        // Cross-validation: each fold's patches corrected by a fit to the others.
        PassErrors held, heldBaseline;
        held.eight.assign(patches.size(), 0.0);
        held.sixteen.assign(patches.size(), 0.0);
        heldBaseline = held;
        for (std::size_t s = 0; s + 1 < subsets; ++s) {
            const SubsetFit &f = fitOf(s);
            for (std::size_t j = 0; j < testedIndex[s].size(); ++j) {
                held.eight[testedIndex[s][j]] = f.refinedErrors.eight[j];
                held.sixteen[testedIndex[s][j]] = f.refinedErrors.sixteen[j];
                heldBaseline.eight[testedIndex[s][j]] = f.baselineErrors.eight[j];
                heldBaseline.sixteen[testedIndex[s][j]] = f.baselineErrors.sixteen[j];
            }
        }
        trial.crossValidated = Stats(held);
        trial.baselineCrossValidated = Stats(heldBaseline);
        SubsetFit &all = fitOf(subsets - 1);
        trial.training = Stats(all.refinedErrors);
        trial.baselineTraining = Stats(all.baselineErrors);

        double score = Score(trial.crossValidated, options.depth);
        double baselineScore = Score(trial.baselineCrossValidated, options.depth);
        if (baselineScore < score) {
            trial.refinementKept = false;
            score = baselineScore;
        }
        if (result.trials.empty() || score < bestScore) {
            bestScore = score;
            result.chosen = result.trials.size();
            result.profile = trial.refinementKept ? all.refined : all.baseline;
            result.baseline = all.baseline;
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
