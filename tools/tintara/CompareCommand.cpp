// tintara compare: how differently two profiles correct the same colours.
#include <cstdio>

#include "Commands.h"
#include "ProfileGuard.h"
#include "profile/compare/EngineColours.h"
#include "profile/compare/ProfileCompare.h"

namespace tintara::cli {

int RunCompare(const Options &options) {
    for (const std::string &profile : options.files)
        if (!ProfileUsable(profile, options.acceptProfileErrors))
            return kExitFailure;
    compare::CompareSettings settings;
    settings.space = options.space;
    settings.worst = options.worst;
    compare::Comparison result;
    std::string error;
    if (!compare::CompareProfiles(options.files[0], options.files[1], settings, result, error)) {
        std::fprintf(stderr, "tintara: %s%s\n", error.c_str(), SpaceHint(options).c_str());
        return kExitFailure;
    }
    compare::PrintComparison(stdout, options.files[0], options.files[1], result);
    return kExitOk;
}

std::string SpaceHint(const Options &options) {
    if (!options.space.empty())
        return "";
    // Stops at the first profile whose recorded space is unknown, so two such profiles still give
    // the hint once.
    for (const std::string &profile : options.files)
        if (compare::RecordsUnknownSpace(profile))
            return "; name one with --space";
    return "";
}

} // namespace tintara::cli
