// A picture of a fit: each patch as a square split into its reference
// colour (left) and its corrected colour (right), with its CIEDE2000 below.
#ifndef TINTARA_FIT_FITPLOT_H
#define TINTARA_FIT_FITPLOT_H

#include <string>
#include <vector>

#include "colour/ColourSpace.h"
#include "measure/Measurements.h"

namespace tintara::fit {

// corrected: the encoded RGB (0 to 1) of each patch in space; errors: its
// CIEDE2000. Written as PNG through Cairo; false with a message.
bool WritePlot(const std::string &path, const std::vector<measure::Patch> &patches,
               const std::vector<double> &corrected, const std::vector<double> &errors, colour::Space space,
               const std::string &title, std::string &error);

// Releases what Cairo and fontconfig keep for the life of the process (font
// caches), so that leak checkers see a clean exit. Only for a program that is
// done with both, at its end.
void ReleasePlotResources();

} // namespace tintara::fit

#endif
