// A picture of a profile, for `tintara info --plot`: the three input tables
// and the three tone tables as curves (control points marked, clamped ranges
// shaded), the matrix as a table of weights, and a chart of colour patches
// before and after the engine's 8-bit pass. Drawn with Cairo as PNG or SVG.
#ifndef TINTARA_PROFILE_PLOT_PROFILEPLOT_H
#define TINTARA_PROFILE_PLOT_PROFILEPLOT_H

#include <string>

namespace tintara::plot {

// The format follows outputPath's extension (.png or .svg). False with a
// message when the profile is refused or the file cannot be written.
bool PlotProfile(const std::string &profilePath, const std::string &outputPath, std::string &error);

// Whether the extension names a format PlotProfile writes.
bool IsPlotFormat(const std::string &outputPath);


} // namespace tintara::plot

#endif
