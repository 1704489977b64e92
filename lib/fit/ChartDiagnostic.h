// A picture of where a chart scan was measured: the scan, reduced to a size
// a screen shows whole and converted to sRGB for display, with each sampled
// area outlined and named, the flagged ones in another colour with the
// reason, and a caption saying how the chart lies.
#ifndef TINTARA_FIT_CHARTDIAGNOSTIC_H
#define TINTARA_FIT_CHARTDIAGNOSTIC_H

#include <cstdint>
#include <string>

#include "colour/ColourSpace.h"
#include "imageio/ImageIO.h"
#include "measure/Measurements.h"

namespace tintara::fit {

// The picture's size for a scan of width x height: reduced by the smallest
// whole factor that brings the longest side to 1600 pixels or fewer.
void ChartDiagnosticSize(std::uint32_t width, std::uint32_t height, std::uint32_t &pictureWidth,
                         std::uint32_t &pictureHeight);

// scan's device RGB is shown as if encoded in space (the profile's), through
// Little CMS. Written as PNG through Cairo, atomically; false with a message.
bool WriteChartDiagnostic(const std::string &path, const imageio::Image &scan, const measure::ChartLayout &layout,
                          const measure::Corners &corners, const measure::ChartResult &chart,
                          colour::Space space, const std::string &caption, std::string &error);

} // namespace tintara::fit

#endif
