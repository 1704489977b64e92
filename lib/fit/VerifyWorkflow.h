// How well an existing profile corrects another scan or set of measurements
// of a target, as a user asks for it: the patches read as a fit reads them,
// the space the profile records resolved, each patch through an engine
// activated on the file, and the judgement against a limit. The program and
// the Python module word the outcome.
#ifndef TINTARA_FIT_VERIFYWORKFLOW_H
#define TINTARA_FIT_VERIFYWORKFLOW_H

#include <optional>
#include <string>

#include "colour/ColourSpace.h"
#include "fit/Depth.h"
#include "fit/FitWorkflow.h"
#include "fit/ProfileVerify.h"
#include "fit/TargetPatches.h"

namespace tintara::fit {

struct VerifyRequest {
    std::string profilePath; // checked by the caller's own profile check first
    TargetSource source;     // the measurements, or one scan with its chart and reference
    // The corrected RGB's space; unset: the one the profile records, else srgb.
    std::optional<colour::Space> space;
    std::string patches;           // each patch's figures, CSV or JSON by the name; empty: none
    double maxMean = -1;           // below 0: no limit
    Depth judged = Depth::Sixteen; // the pass maxMean judges: Eight or Sixteen
};

enum class VerifyStatus {
    Within,     // verified, and within the limit (or no limit)
    AboveLimit, // verified, and the judged pass's mean is above maxMean
    Failed,     // error says why (the verification may still be complete)
};

struct VerifyOutcome {
    VerifyStatus status = VerifyStatus::Failed;
    std::string error;
    FitRemedy remedy = FitRemedy::None; // GiveCorners or NameSpace
    colour::Space space = colour::Space::Srgb;
    TargetScan target;         // where the chart was found (the scan itself not kept)
    Verification verification; // complete when text is not empty
    std::string scanWarning;   // a correction the scan records already; "" when none
    std::string text;          // VerificationText, and the warning's line
    std::string json;          // VerificationJson, with text
    double judgedMean = 0;     // the mean of the pass judged
};

VerifyOutcome RunVerifyWorkflow(const VerifyRequest &request);

} // namespace tintara::fit

#endif
