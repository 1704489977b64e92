// The colour space a profile's corrected RGB is in, as the pictures convert
// it to sRGB and name it in their captions: the space the profile records
// ([Tintara] Space, as tintara fit writes it), else sRGB, the default of the
// profile tools, and the caption says it was assumed.
#ifndef TINTARA_PROFILE_PLOT_PICTURESPACE_H
#define TINTARA_PROFILE_PLOT_PICTURESPACE_H

#include <string>

#include "colour/ColourSpace.h"

namespace tintara::plot {

struct PictureSpace {
    colour::Space space = colour::Space::Srgb;
    bool recorded = false; // false: assumed
    std::string caption;   // "ProPhoto RGB, as the profile records" / "sRGB, assumed: ..."
};

PictureSpace SpaceOfProfile(const std::string &profilePath);

} // namespace tintara::plot

#endif
