#include "fit/ProfileVerify.h"

#include "fit/ExactPipeline.h"

namespace tintara::fit {

bool VerifyProfile(const std::string &profilePath, const std::vector<measure::Patch> &patches,
                   colour::Space space, Verification &verification, std::string &error) {
    ExactPipeline pipeline;
    if (!pipeline.Activate(profilePath)) {
        error = profilePath + ": the engine does not load this profile";
        return false;
    }
    colour::SpaceConverter converter(space);
    verification.patches = CorrectPatches(pipeline, patches, converter);
    verification.stats = SummarisePatches(verification.patches);
    return true;
}

} // namespace tintara::fit
