// A picture of a fit: each patch as a square split into its reference
// colour (left) and its corrected colour through each pass shown (right),
// with its name and CIEDE2000 below, laid out as the chart is when the
// patches came from the scan of one.
#ifndef TINTARA_FIT_FITPLOT_H
#define TINTARA_FIT_FITPLOT_H

#include <string>
#include <vector>

#include "colour/ColourSpace.h"
#include "measure/Measurements.h"

namespace tintara::fit {

// One pass's result: the encoded RGB (0 to 1) of each patch in the fit's
// space and its CIEDE2000.
struct PlotPass {
    std::string name; // "8-bit pass"
    std::vector<double> corrected;
    std::vector<double> errors;
};

// Both halves are converted to sRGB by Little CMS (the reference from Lab
// D50, the corrected colours from space), colours sRGB cannot show clipped.
// layout: the chart the patches were measured from, in its cell order, or
// null for a grid. Written as PNG through a temporary file; false with a
// message.
bool WritePlot(const std::string &path, const std::vector<measure::Patch> &patches,
               const measure::ChartLayout *layout, const std::vector<PlotPass> &passes, colour::Space space,
               const std::string &title, std::string &error);


} // namespace tintara::fit

#endif
