// Whether a fit's result can be a profile of the target measured at all: a
// scan turned round, a reference of another target or a layout of another
// chart still give a "best" matrix, with an error no real fit comes near.
// The judgement says what is wrong; the program adds what to check.
#ifndef TINTARA_FIT_FITGATE_H
#define TINTARA_FIT_FITGATE_H

#include <cstddef>
#include <string>
#include <vector>

#include "fit/FitReport.h"
#include "fit/FittedProfile.h"
#include "fit/Fitter.h"

namespace tintara::fit {

// Honest fits of the synthetic flatbed stay under 3.5 with patch noise up to
// 0.005 (more than a real patch mean carries) and under 7.4 even with 0.02;
// device RGB that belongs to other reference colours (a turned or mirrored
// scan, another target's reference) gives 18 and more. Real flatbed fits
// reach 0.6 to 1.5. (bench/FitGateSpread.cpp, docs/fit.md.)
constexpr double kMaxCrossValidatedMean = 10.0;
// Shares above which the scan or the reference cannot be of this chart.
constexpr double kMaxFlaggedShare = 0.2;
constexpr double kMaxUnusedReferenceShare = 0.1;
constexpr double kMaxCellsWithoutReferenceShare = 0.1;
// A patch whose held-out dE00 is above this is off: far beyond what a
// scan's noise explains. More off patches than kMaxOffPatches, or than
// kMaxOffShare of them, and the reference is not this chart's: another
// batch's, whose makers' columns differ, or a grey scale measured on the
// gap beside it (bench/FitGateSpread.cpp: honest fits have at most 1 of
// 288 off even with patch noise of 0.02, five codes; another batch 60, a
// mislaid grey scale 11, both under the mean's limit of 10).
constexpr double kPatchOffLimit = 20.0;
constexpr std::size_t kMaxOffPatches = 2;
constexpr double kMaxOffShare = 0.02;

// A fit to an ICC profile's samples whose mean dE00 from the ICC, on the
// independent random colours in the pass judged, is above this follows it
// badly: the ICC export of example.ini comes back within 0.1, colprof's
// shaper/matrix profile of the sample within 0.4, while its cLUT profile,
// which bends the cube's saturated corners, stays near 1.9 even with the
// 35 terms of the largest model (docs/profile-tools.md).
constexpr double kMaxIccFollowMean = 1.0;

// The pass a fit for depth is judged by: the 8-bit pass for --depth 8, the
// 16-bit pass otherwise.
Depth JudgedPass(Depth depth);

// The cross-validated mean of the pass judged, for the model kept.
double JudgedCrossValidatedMean(const FitResult &result, Depth depth);

struct GateJudgement {
    // What makes the result no profile of its target, one sentence each;
    // empty when nothing does.
    std::vector<std::string> problems;
    // The scan's compression is the likely cause of a problem: a new scan
    // as TIFF is the remedy.
    bool compression = false;
    // What the scan's compression did that is not counted against it, and a
    // correction the scan records already; empty when nothing.
    std::string scanWarning;
};

// Whether the scan was a JPEG of a quality below 100.
bool LossyJpeg(const TargetScan &target);

// The judgement of the report's result. Reads the fit, the patches fitted
// and the chart's flags and matches (report.target).
GateJudgement JudgeFit(const FitReport &report, const std::vector<measure::Patch> &patches);

} // namespace tintara::fit

#endif
