/*
 * Uses the space name found in the profile when it can be parsed, and otherwise sRGB, with a
 * caption that tells a missing name from an unknown one.
 */
#include "profile/plot/PictureSpace.h"

#include "profile/info/ProfileInfo.h"

namespace tintara::plot {

PictureSpace SpaceOfProfile(const std::string &profilePath) {
    PictureSpace result;
    const std::string recorded = info::ExamineProfile(profilePath).space;
    if (!recorded.empty() && colour::ParseSpace(recorded, result.space)) {
        result.recorded = true;
        result.caption = std::string(colour::SpaceTitle(result.space)) + ", as the profile records";
        return result;
    }
    // Set explicitly, since a failed parse was given this field as its output.
    result.space = colour::Space::Srgb;
    result.caption = recorded.empty() ? "sRGB, assumed: the profile records no space"
                                      : "sRGB, assumed: the profile records an unknown space '" + recorded + "'";
    return result;
}

} // namespace tintara::plot
