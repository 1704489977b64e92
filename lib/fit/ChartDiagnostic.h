// A picture of where a chart scan was measured, or of where the chart was
// looked for when it was not found: the scan, converted to sRGB for
// display, reduced to a size a screen shows whole or enlarged until each
// patch is clearly visible, with a labelled pixel grid in the margins (so
// corners can be read off it), each sampled area outlined and named (the
// flagged ones in another colour), the candidate fields tried and why each
// was not taken; below the scan, never over it, the caption and the list
// of flagged patches, wrapped to the picture's width.
#ifndef TINTARA_FIT_CHARTDIAGNOSTIC_H
#define TINTARA_FIT_CHARTDIAGNOSTIC_H

#include <cstdint>
#include <string>
#include <vector>

#include "colour/ColourSpace.h"
#include "imageio/ImageIO.h"
#include "measure/ChartFinder.h"
#include "measure/Measurements.h"

namespace tintara::fit {

// A field the finder considered, and why it was not taken (empty: taken).
struct CandidateField {
    measure::Corners corners;
    std::string why;
};

// What the finder's search tried, in the words the picture lists: the one
// place its account plugs in.
std::vector<CandidateField> CandidatesTried(const measure::ChartSearch &search, bool found);

struct ChartDiagnostic {
    measure::ChartLayout layout;
    bool measured = false;      // the chart was measured at corners
    measure::Corners corners;   // given or found; only when measured
    measure::ChartResult chart; // its flags; only when measured
    std::vector<CandidateField> candidates;
    std::vector<std::string> caption;          // lines, each wrapped to the width
    colour::Space space = colour::Space::Srgb; // the scan's device RGB shown as if encoded in it
};

// How the scan is shown: its pixels times enlarge, or divided by reduce
// (one of them 1), so that the longest side is at most 1600 pixels and, as
// far as that allows, a patch of the layout is at least 32 pixels across.
struct DiagnosticScale {
    std::uint32_t reduce = 1, enlarge = 1;
};
DiagnosticScale ChooseDiagnosticScale(std::uint32_t width, std::uint32_t height, const ChartDiagnostic &what);

// The picture's layout: where the scan lies in it and its whole size.
struct DiagnosticGeometry {
    DiagnosticScale scale;
    std::uint32_t scanX = 0, scanY = 0, scanWidth = 0, scanHeight = 0;
    std::uint32_t width = 0, height = 0;
};

// Written as PNG through Cairo, atomically; false with a message. The
// geometry used is given back when asked for.
bool WriteChartDiagnostic(const std::string &path, const imageio::Image &scan, const ChartDiagnostic &what,
                          std::string &error, DiagnosticGeometry *geometry = nullptr);

} // namespace tintara::fit

#endif
