// A whole fit: the term count chosen by cross-validation (or given), the
// plain least-squares baseline and the refined profile, with the errors of
// both through the engine's real passes.
#ifndef TINTARA_FIT_FITTER_H
#define TINTARA_FIT_FITTER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "colour/ColourSpace.h"
#include "base/ErrorStats.h"
#include "fit/ExactPipeline.h"
#include "fit/FittedProfile.h"
#include "measure/Measurements.h"

namespace tintara::fit {

struct FitOptions {
    colour::Space space = colour::Space::Srgb;
    Depth depth = Depth::Both;
    std::int32_t terms = 0; // 0: chosen by cross-validation
    int folds = 5;
    std::uint32_t seed = 20261224;
    // Worker threads for the folds, term counts and starts; 0: one per core.
    // The result is the same whatever the number.
    unsigned threads = 0;
    // Called as each piece of work is done (every start and every
    // refinement of every fold and term count): done of total, from any of
    // the workers but never from two at once; the last call has done ==
    // total.
    std::function<void(std::size_t done, std::size_t total)> progress;
};

struct PassStats {
    base::ErrorStats eight, sixteen;
};

// The figures of one term count.
struct TermsTrial {
    std::int32_t terms = 0;
    PassStats training, crossValidated;
    PassStats baselineTraining, baselineCrossValidated;
    // Whether the refinement beat the plain fit on the patches left out;
    // when not, the plain fit is the one kept for this T.
    bool refinementKept = true;
};

struct FitResult {
    FittedProfile profile;  // the profile to write: refined, or plain where that did better
    FittedProfile baseline; // plain least squares, same T
    std::vector<TermsTrial> trials;
    std::size_t chosen = 0; // index into trials
    // Each patch's error when its fold was held out, for the model kept
    // (refined or plain) at the chosen T.
    PassErrors crossValidatedErrors;
};

// The fewest patches a fit of T terms needs.
std::size_t MinimumPatches(std::int32_t terms);

// The term counts --terms auto tries for count patches.
std::vector<std::int32_t> CandidateTermCounts(std::size_t count);

// False with a message when the patches cannot support the fit asked for,
// or hold values that are not finite.
bool CheckPatches(const std::vector<measure::Patch> &patches, const FitOptions &options, std::string &error);

// Baseline and refinement of T terms on patches.
void FitTerms(const std::vector<measure::Patch> &patches, std::int32_t terms, const FitOptions &options,
              FittedProfile &baseline, FittedProfile &refined);

bool Fit(const std::vector<measure::Patch> &patches, const FitOptions &options, FitResult &result,
         std::string &error);

// Gives every tone curve without points one point on the identity, so that
// activating the profile sets all three tone tables whatever the engine held
// (the table stays the identity: checked through the engine's curve code).
void PinToneTables(FittedProfile &profile);

} // namespace tintara::fit

#endif
