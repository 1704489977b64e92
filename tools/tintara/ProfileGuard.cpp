/*
 * Decides whether a profile may be applied and words the outcome for standard error. A path is
 * read into bytes first, and the bytes are then checked once; an empty refusal text is what lets
 * the profile through. A refusal ends the check before any warning is printed, while an accepted
 * error is reported ahead of the warnings. SpaceHint stands apart and only supplies a message
 * ending.
 */
#include "ProfileGuard.h"

#include <cstdio>

#include "profile/compare/EngineColours.h"

namespace tintara::cli {

std::string RefusalText(const lint::ProfileCheck &check, bool acceptErrors) {
    std::string refusal = check.Refusal(acceptErrors);
    // A file that is no profile at all is never applied: no flag to offer.
    if (refusal.empty() || check.NotAProfile())
        return refusal;
    return refusal + " (run tintara lint " + check.Path() +
           " for all of them; --accept-profile-errors applies the profile anyway)";
}

bool ProfileUsable(const std::string &path, bool acceptErrors) {
    return ProfileUsable(ReadProfileBytes(path), acceptErrors);
}

bool ProfileUsable(const ProfileBytes &profile, bool acceptErrors) {
    const lint::ProfileCheck check(profile);
    const std::string refusal = RefusalText(check, acceptErrors);
    if (!refusal.empty()) {
        std::fprintf(stderr, "tintara: %s\n", refusal.c_str());
        return false;
    }
    // Accepted errors are still said once: the output shows them.
    if (check.FirstError())
        std::fprintf(stderr, "tintara: warning: %s (applied anyway: --accept-profile-errors)\n",
                     check.Refusal(false).c_str());
    for (const std::string &warning : check.Warnings())
        std::fprintf(stderr, "tintara: warning: %s\n", warning.c_str());
    return true;
}

std::string SpaceHint(bool spaceGiven, const std::vector<std::string> &profiles) {
    if (spaceGiven)
        return "";
    // The first profile with an unknown space settles it, so the hint appears once however many
    // profiles lack one; an empty list gives no hint.
    for (const std::string &profile : profiles)
        if (compare::RecordsUnknownSpace(profile))
            return "; name one with --space";
    return "";
}

} // namespace tintara::cli
