/*
 * Turns the colour space recorded for a profile into a space to convert from and a caption that
 * tells a recorded space from an assumed one.
 */
#include "profile/plot/PictureSpace.h"

#include "colour/RecordedSpace.h"

namespace tintara::plot {

PictureSpace SpaceOfProfile(const std::string &profilePath) {
    PictureSpace result;
    const colour::RecordedSpace recorded = colour::RecordedSpaceOf(profilePath);
    result.space = recorded.space;
    if (recorded.known) {
        result.recorded = true;
        result.caption = std::string(colour::SpaceTitle(result.space)) + ", as the profile records";
        return result;
    }
    // Here result.recorded keeps its default, and unrecognised text is quoted in the caption.
    result.caption = recorded.None() ? "sRGB, assumed: the profile records no space"
                                     : "sRGB, assumed: the profile records an unknown space '" + recorded.text + "'";
    return result;
}

} // namespace tintara::plot
