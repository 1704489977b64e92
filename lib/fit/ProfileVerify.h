// How well a written profile corrects a target it may not have been fitted
// to: each patch through an engine activated on the file, and the summary.
// The check a user runs later to see whether the scanner has drifted.
#ifndef TINTARA_FIT_PROFILEVERIFY_H
#define TINTARA_FIT_PROFILEVERIFY_H

#include <string>
#include <vector>

#include "colour/ColourSpace.h"
#include "fit/PatchResults.h"
#include "measure/Measurements.h"

namespace tintara::fit {

struct Verification {
    std::vector<PatchResult> patches;
    PassStats stats; // dE00 through the 8-bit and the 16-bit pass
};

// False with a message when the engine does not load the profile.
bool VerifyProfile(const std::string &profilePath, const std::vector<measure::Patch> &patches,
                   colour::Space space, Verification &verification, std::string &error);

// The summary a user reads: the profile, the patches, mean, median, p95 and
// max dE00 through each pass and the worst patches.
std::string VerificationText(const std::string &profilePath, const std::vector<std::string> &measurements,
                             colour::Space space, const Verification &verification, std::size_t worst);

// The same as one JSON document for tools: profile, measurements, space,
// patches (their count), dE00 (PassStatsJson), worst (the worst patches'
// names and dE00, as the text lists them), scan_warning (only when there is
// one) and patch_results (each patch, as --patches writes them).
std::string VerificationJson(const std::string &profilePath, const std::vector<std::string> &measurements,
                             colour::Space space, const Verification &verification, std::size_t worst,
                             const std::string &scanWarning);

} // namespace tintara::fit

#endif
