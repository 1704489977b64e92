#include "fit/FitGate.h"

#include <cstdio>

#include "base/NumberText.h"

namespace tintara::fit {

namespace {


std::string Share(std::size_t part, std::size_t whole) {
    return base::FormatFixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 0) + " %";
}

bool Above(std::size_t part, std::size_t whole, double share) {
    return whole > 0 && static_cast<double>(part) > share * static_cast<double>(whole);
}

} // namespace

Depth JudgedPass(Depth depth) { return depth == Depth::Eight ? Depth::Eight : Depth::Sixteen; }

double JudgedCrossValidatedMean(const FitResult &result, Depth depth) {
    const TermsTrial &trial = result.trials[result.chosen];
    const PassStats &cv = trial.refinementKept ? trial.crossValidated : trial.baselineCrossValidated;
    return JudgedPass(depth) == Depth::Eight ? cv.eight.mean : cv.sixteen.mean;
}

std::vector<std::string> JudgeFit(const GateFacts &facts) {
    std::vector<std::string> problems;
    if (facts.crossValidatedMean > kMaxCrossValidatedMean)
        problems.push_back("the cross-validated mean dE00 is " + base::FormatFixed(facts.crossValidatedMean, 2) + " (" +
                           (facts.pass == Depth::Eight ? "8" : "16") + "-bit pass), far above the " +
                           base::FormatFixed(kMaxCrossValidatedMean, 0) +
                           " no fit of a real target reaches: the device RGB does not belong to the reference "
                           "colours");
    if (Above(facts.flagged, facts.patches, kMaxFlaggedShare))
        problems.push_back(std::to_string(facts.flagged) + " of the " + std::to_string(facts.patches) +
                           " patches (" + Share(facts.flagged, facts.patches) +
                           ") are flagged in the scan, more than " + base::FormatFixed(100 * kMaxFlaggedShare, 0) + " %");
    if (Above(facts.referencesUnused, facts.referenceCount, kMaxUnusedReferenceShare))
        problems.push_back(std::to_string(facts.referencesUnused) + " of the reference's " +
                           std::to_string(facts.referenceCount) + " patches (" +
                           Share(facts.referencesUnused, facts.referenceCount) +
                           ") were matched to no cell of the chart");
    if (Above(facts.cellsWithoutReference, facts.cellCount, kMaxCellsWithoutReferenceShare))
        problems.push_back(std::to_string(facts.cellsWithoutReference) + " of the chart's " +
                           std::to_string(facts.cellCount) + " cells (" +
                           Share(facts.cellsWithoutReference, facts.cellCount) + ") have no reference");
    return problems;
}

} // namespace tintara::fit
