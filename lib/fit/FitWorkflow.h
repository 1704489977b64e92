// A whole fit as a user asks for it: the patches read (from measurement
// files or a chart scan), the outputs checked before minutes of fitting, the
// fit judged by the gate, the profile written and judged again through an
// engine activated on the file, and the outputs that describe the fit. The
// program and the Python module are front ends over this: they parse the
// request, call RunFitWorkflow and word the outcome.
#ifndef TINTARA_FIT_FITWORKFLOW_H
#define TINTARA_FIT_FITWORKFLOW_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "colour/ColourSpace.h"
#include "fit/FitReport.h"
#include "fit/FittedProfile.h"
#include "fit/TargetPatches.h"

namespace tintara::fit {

// The profile path that means "return the text, write no file".
constexpr const char *kProfileNotWritten = "-";

struct FitRequest {
    TargetSource source;     // the measurement files, or one scan with its chart and reference
    std::string profilePath; // empty: beside the first input as NAME.ini; kProfileNotWritten: no file
    colour::Space space = colour::Space::Srgb;
    Depth depth = Depth::Both;
    bool positive = false;  // recorded in the profile's comments
    std::int32_t terms = 0; // 0: chosen by cross-validation
    int folds = 5;
    unsigned threads = 0; // 0: one per core
    // Outputs besides the profile; empty: not written.
    std::string report;           // JSON
    std::string plot;             // PNG of the patches
    std::string diagnostic;       // PNG of where the chart was measured (chart scans)
    std::string saveMeasurements; // what was read from the scan, as .ti3
    std::string patches;          // each patch's figures, CSV or JSON by the name
    // A profile already at the path is replaced; the checks still apply.
    bool replace = false;
    // A result that fails the checks is written, with its problems in it.
    bool force = false;
    // The fit's pieces of work done of total, from its workers one at a
    // time (FitOptions::progress).
    std::function<void(std::size_t done, std::size_t total)> progress;
};

enum class FitStatus {
    Written, // the profile is at the path (or in profileText for kProfileNotWritten)
    Refused, // fitted, but it fails the checks: nothing written (report.problems say why)
    Failed,  // nothing fitted: error says why
};

// What a user can do about the outcome; the front end words it in its own
// terms (a flag, a keyword).
enum class FitRemedy {
    None,
    Replace,        // the profile path exists: ask for it to be replaced
    GiveCorners,    // the chart was not found: give its corners
    CheckReference, // a field of the layout's shape was seen, its colours not the reference's
    MeasureScan,    // an image was given as measurements: measure it as a chart scan
    CheckChart,     // check the layout, reference, corners and orientation; or force
    CheckTarget,    // check that measurements and reference are of one target; or force
    ScanToTiff,     // the scan's compression is the likely cause: scan without it; or force
    NameSpace,      // verify: the profile records a space not known here: name one
    FollowIcc,      // the fit follows the ICC badly: more terms, or force
    InputIcc,       // the ICC is no RGB input profile: give one, or fit a target's measurements
};

struct FitOutcome {
    FitStatus status = FitStatus::Failed;
    std::string error; // Failed: what is wrong, naming the file
    FitRemedy remedy = FitRemedy::None;
    // The fit and its judgement (complete unless Failed).
    FitReport report;
    std::string profileText; // the profile, written or not
    std::string reportText;  // ReportText(report)
    // Outputs besides the profile that could not be written, one message each.
    std::vector<std::string> outputErrors;
};

FitOutcome RunFitWorkflow(const FitRequest &request);

// "dir/name.ti3" -> "dir/name.ini".
std::string DefaultProfilePath(const std::string &input);

} // namespace tintara::fit

#endif
