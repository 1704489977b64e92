// What a fit reports: for each term count tried, the training and
// cross-validated CIEDE2000 of the refined and the plain fit through both
// passes; the written profile's own figures; the worst patches by name. As
// text for the terminal and as JSON.
#ifndef TINTARA_FIT_FITREPORT_H
#define TINTARA_FIT_FITREPORT_H

#include <string>
#include <vector>

#include "fit/ExactPipeline.h"
#include "fit/Fitter.h"
#include "fit/TargetPatches.h"

namespace tintara::fit {

struct WorstPatch {
    std::string name;
    double eight = 0, sixteen = 0;
};

struct FitReport {
    std::vector<std::string> measurements;
    std::string profilePath;
    colour::Space space = colour::Space::Srgb;
    Depth depth = Depth::Both;
    bool positive = false;
    std::size_t patches = 0;
    FitResult result;
    // Through an engine activated on the written file.
    PassStats written;
    PassErrors writtenErrors;
    std::vector<WorstPatch> worst;
    // How closely the profile follows the ICC it was fitted to, on colours
    // not fitted (target.fromIcc only).
    IccFollow iccFollow;
    // Where the chart was measured, how it was found and how its cells
    // matched the reference, with the flags of its patches (fromChart false
    // for measurement files). The scan itself is not kept.
    TargetScan target;
    // What makes the result no profile of this target (JudgeFit); when not
    // empty the profile is written only by force, with these as warnings.
    std::vector<std::string> problems;
    bool refused = false; // not written because of them
    // Reference colours outside the space (SpaceCoverageText); empty when none.
    std::string spaceWarning;
    // The narrowest wider space that holds every reference, when the fit's
    // does not (for a front end's hint).
    bool widerSpaceHoldsAll = false;
    colour::Space widerSpace = colour::Space::ProPhoto;
    // What the scan's compression did, not counted against it, and a
    // correction it records already (GateJudgement).
    std::string scanWarning;
    double seconds = 0;
};

// The worst count patches of the written profile, by the mean of both passes.
std::vector<WorstPatch> WorstPatches(const std::vector<measure::Patch> &patches, const PassErrors &errors,
                                     std::size_t count);

const char *DepthName(Depth depth);

std::string ReportText(const FitReport &report);
std::string ReportJson(const FitReport &report);
// {"8bit": {"mean": ..., "median": ..., "p95": ..., "max": ...}, "16bit": {...}}:
// a pass's dE00 as the report and verify's JSON give it.
std::string PassStatsJson(const PassStats &stats);

// The comment lines the profile carries: the tool's version and the day of
// the fit (UTC), measurements, model, errors.
std::vector<std::string> ProfileComments(const FitReport &report);

// The one line a quiet fit prints: what was written and its cross-validated
// error in the pass the fit is judged by.
std::string VerdictLine(const FitReport &report);

} // namespace tintara::fit

#endif
