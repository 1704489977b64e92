// The colour space a profile records ([Tintara] Space, as tintara fit
// writes it), resolved once for every tool: the correction's ICC profile,
// compare, verify, the pictures and lint all read it from here, so none of
// them can take a name the others refuse.
#ifndef TINTARA_COLOUR_RECORDEDSPACE_H
#define TINTARA_COLOUR_RECORDEDSPACE_H

#include <string>

#include "EngineFace.h"
#include "colour/ColourSpace.h"

namespace tintara::colour {

struct RecordedSpace {
    std::string text;          // as recorded; empty when the profile records none
    bool known = false;        // text names a space the tools know
    Space space = Space::Srgb; // that space; sRGB, the tools' default, otherwise

    bool None() const { return text.empty(); }
    bool Unknown() const { return !text.empty() && !known; }
};

// The space of a recorded name.
RecordedSpace ResolveRecordedSpace(const std::string &text);
// The space the profile of these bytes records.
RecordedSpace RecordedSpaceOf(const ProfileBytes &profile);
// The same of the profile at path, read once.
RecordedSpace RecordedSpaceOf(const std::string &profilePath);

} // namespace tintara::colour

#endif
