/*
 * Decides whether a finished fit can pass as a profile of its target, and says in sentences why
 * not. JudgeFit runs its tests one after another, on the cross-validated mean, the ICC comparison,
 * the held-out error of each patch, the scan's flags and the match of chart and reference, and
 * goes on after a failure so that the user sees all the reasons at once. The error tests read one
 * pass, picked by JudgedPass from the depth. The report is read and not changed: the caller must
 * have filled its result, target, patch count and, for an ICC, iccFollow beforehand, and itself
 * decides whether problems mean refusal.
 */
#include "fit/FitGate.h"

#include <algorithm>
#include <cstdio>

#include "base/NumberText.h"

namespace tintara::fit {

namespace {

// Divides by whole, so whole must not be 0; JudgeFit calls it once Above has returned true, which
// rules that out. Rounded to whole per cents: 58 of 288 is 20.14 and reads "20 %", so a share just
// over a limit can print as the limit itself.
std::string Share(std::size_t part, std::size_t whole) {
    return base::FormatFixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 0) + " %";
}

// Strictly above, and false for an empty whole, so a report without chart cells or references
// raises no problem here. With a share of 0.2 and 288 patches the bound is 57.6: 57 pass, 58 do
// not.
bool Above(std::size_t part, std::size_t whole, double share) {
    return whole > 0 && static_cast<double>(part) > share * static_cast<double>(whole);
}

} // namespace

// Both becomes Sixteen, so the result is one of two values and callers need compare it with Eight
// alone.
Depth JudgedPass(Depth depth) { return depth == Depth::Eight ? Depth::Eight : Depth::Sixteen; }

// Indexes trials without a check: the fit must have succeeded, with at least one trial and chosen
// within range.
double JudgedCrossValidatedMean(const FitResult &result, Depth depth) {
    const TermsTrial &trial = result.trials[result.chosen];
    // When refinement was dropped, the model written is the plain one, so its baseline figures are
    // the ones to judge.
    const PassStats &cv = trial.refinementKept ? trial.crossValidated : trial.baselineCrossValidated;
    return JudgedPass(depth) == Depth::Eight ? cv.eight.mean : cv.sixteen.mean;
}

// A quality of 0 gives false, and so does 100: the allowance made for compression in JudgeFit
// covers 1 to 99.
bool LossyJpeg(const TargetScan &target) { return target.jpegQuality > 0 && target.jpegQuality < 100; }

GateJudgement JudgeFit(const FitReport &report, const std::vector<measure::Patch> &patches) {
    GateJudgement judgement;
    std::vector<std::string> &problems = judgement.problems;
    const double crossValidatedMean = JudgedCrossValidatedMean(report.result, report.depth);
    const measure::ChartResult &chart = report.target.chart;
    const bool eight = JudgedPass(report.depth) == Depth::Eight;
    const std::string pass = eight ? "8-bit pass" : "16-bit pass";
    // A mean of exactly the limit still passes. The later tests run whatever the outcome here.
    if (crossValidatedMean > kMaxCrossValidatedMean)
        problems.push_back(
            "the cross-validated mean dE00 is " + base::FormatFixed(crossValidatedMean, 2) + " (" + pass +
            "), far above the " + base::FormatFixed(kMaxCrossValidatedMean, 0) +
            " no fit of a real target reaches: the device RGB does not belong to the reference "
            "colours");
    // Without the measured flag the means in iccFollow say nothing, so the caller has to measure
    // before judging or this test is skipped.
    if (report.target.fromIcc && report.iccFollow.measured) {
        const IccFollow &follow = report.iccFollow;
        const double mean = eight ? follow.cube8.mean : follow.cube16.mean;
        if (mean > kMaxIccFollowMean)
            problems.push_back("the profile follows the ICC profile badly: " + IccFollowText(follow, report.depth) +
                               ", above the mean of " + base::FormatFixed(kMaxIccFollowMean, 1) +
                               " a profile to use in its place must keep");
    }
    // Patches off by far more than noise explains, each judged held out.
    const std::vector<double> &held =
        eight ? report.result.crossValidatedErrors.eight : report.result.crossValidatedErrors.sixteen;
    // Ties keep the earlier patch, since worst moves on a strictly larger error: errors of 3, 25,
    // 25 and 8 give off = 2 and worst = 1.
    std::size_t off = 0, worst = 0;
    for (std::size_t i = 0; i < held.size(); ++i) {
        off += held[i] > kPatchOffLimit ? 1 : 0;
        if (held[i] > held[worst])
            worst = i;
    }
    // Both bounds must be exceeded. For 288 patches the share allows 5.76, so 6 off patches fail;
    // below 100 patches the fixed count rules, and 3 fail. More than two off patches also mean
    // held is not empty, so held[worst] exists.
    if (off > kMaxOffPatches && static_cast<double>(off) > kMaxOffShare * static_cast<double>(held.size()))
        problems.push_back(std::string(report.target.fromChart ? "the reference does not match this chart: "
                                                               : "the reference colours do not match the "
                                                                 "measurements: ") +
                           std::to_string(off) + " patches are more than " + base::FormatFixed(kPatchOffLimit, 0) +
                           " dE00 off (held out, " + pass + "; the worst, " +
                           (worst < patches.size() ? patches[worst].name : std::string()) + ", by " +
                           base::FormatFixed(held[worst], 1) + ")");
    // A JPEG's ringing and blocks make pixels stand apart in nearly every
    // patch, as dust would; there only two colours in a patch's middle (a
    // grid off the patches) count, and the rest is said as a warning.
    std::size_t flagged = chart.flagged.size();
    const bool jpeg = LossyJpeg(report.target);
    if (jpeg) {
        // Replaces the full count, so the share tested further down counts Mixed flags alone for a
        // lossy JPEG.
        flagged =
            std::size_t(std::count(chart.flagKinds.begin(), chart.flagKinds.end(), measure::FlagKind::Mixed));
        // Unsigned: flagKinds must not hold more Mixed entries than flagged has names, or this
        // wraps round.
        const std::size_t discounted = chart.flagged.size() - flagged;
        if (discounted > 0)
            judgement.scanWarning = std::to_string(discounted) + " of the " + std::to_string(report.patches) +
                                    " patches vary as the compression of a JPEG of quality about " +
                                    std::to_string(report.target.jpegQuality) +
                                    " makes them (not counted as dust); a TIFF scan reads them cleaner";
    }
    // A corrected scan fits a profile that corrects the scanner's colours
    // twice; it is a scan all the same, so said, not refused.
    if (!report.target.correctedWith.empty())
        judgement.scanWarning += (judgement.scanWarning.empty() ? "" : "; ") +
                                 std::string("the scan records a correction with ") +
                                 report.target.correctedWith +
                                 " already, and a profile fitted to it corrects scans twice; fit the "
                                 "uncorrected scan of the target";
    // Kept in a variable because the JPEG step at the end needs to know whether this very test
    // failed.
    const bool flagsFail = Above(flagged, report.patches, kMaxFlaggedShare);
    if (flagsFail)
        problems.push_back(std::to_string(flagged) + " of the " + std::to_string(report.patches) +
                           " patches (" + Share(flagged, report.patches) +
                           ") are flagged in the scan, more than " + base::FormatFixed(100 * kMaxFlaggedShare, 0) +
                           " %");
    if (Above(chart.referencesUnused, chart.referenceCount, kMaxUnusedReferenceShare))
        problems.push_back(std::to_string(chart.referencesUnused) + " of the reference's " +
                           std::to_string(chart.referenceCount) + " patches (" +
                           Share(chart.referencesUnused, chart.referenceCount) +
                           ") were matched to no cell of the chart");
    if (Above(chart.cellsWithoutReference, chart.cellCount, kMaxCellsWithoutReferenceShare))
        problems.push_back(std::to_string(chart.cellsWithoutReference) + " of the chart's " +
                           std::to_string(chart.cellCount) + " cells (" +
                           Share(chart.cellsWithoutReference, chart.cellCount) + ") have no reference");
    // Flags the only problem of a JPEG whose colours fit well: its ringing
    // is the likely cause, not the grid or the reference.
    if (jpeg && flagsFail && problems.size() == 1) {
        // With flagsFail true and a single problem, that problem is the flag sentence, so index 0
        // is the right one to extend. A new test added above keeps this true as long as it pushes
        // its own entry.
        problems[0] += ": the scan is a JPEG of quality about " + std::to_string(report.target.jpegQuality) +
                       ", whose ringing mixes the patches' colours";
        // RunFitWorkflow looks at this before its other remedies and then advises a TIFF scan.
        judgement.compression = true;
    }
    return judgement;
}

} // namespace tintara::fit
