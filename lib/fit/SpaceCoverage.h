// Whether the reference colours of a target lie inside the colour space the
// corrected RGB is in: the passes clamp to the space, so a colour outside
// it cannot come out right, and a fit into a narrow space loses accuracy
// that a wider one keeps.
#ifndef TINTARA_FIT_SPACECOVERAGE_H
#define TINTARA_FIT_SPACECOVERAGE_H

#include <cstddef>
#include <string>
#include <vector>

#include "colour/ColourSpace.h"
#include "measure/Measurements.h"

namespace tintara::fit {

struct SpaceCoverage {
    colour::Space space = colour::Space::Srgb;
    std::size_t references = 0;
    std::size_t outside = 0; // references outside the space
    // The one farthest outside, and how far: CIEDE2000 to its colour clipped
    // into the space.
    std::string farthestName;
    double farthestDistance = 0;
    // The narrowest wider space holding all of them; else the widest, and
    // how many it holds. Unset (widerHolds 0) when none is wider.
    colour::Space wider = colour::Space::ProPhoto;
    std::size_t widerHolds = 0;
};

// Every reference converted to the space by Little CMS and tested for
// encoded values outside 0..1.
SpaceCoverage CheckSpaceCoverage(const std::vector<measure::Patch> &patches, colour::Space space);

// "12 of the 288 reference colours lie outside srgb (farthest: B7, dE00 6.1 to
// the nearest it can hold); adobe-rgb holds all of them"; empty when none does.
std::string SpaceCoverageText(const SpaceCoverage &coverage);

} // namespace tintara::fit

#endif
