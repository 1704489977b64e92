// A chart scan as a screen shows it: reduced by box means of whole pixels,
// its device RGB taken as encoded in a colour space and converted to 8-bit
// sRGB. The diagnostic picture and the profile maker's page show the same
// pixels, made here once.
#ifndef TINTARA_FIT_SCANVIEW_H
#define TINTARA_FIT_SCANVIEW_H

#include <cstdint>
#include <vector>

#include "colour/ColourSpace.h"
#include "imageio/ImageIO.h"

namespace tintara::fit {

struct ScanView {
    std::uint32_t reduce = 1;            // scan pixels a view pixel across
    std::uint32_t width = 0, height = 0; // of the view
    std::vector<std::uint8_t> srgb;      // width x height x 3, row by row
};

// The whole-pixel reduction that brings the longest side to at most
// longest (1: none).
std::uint32_t ViewReduction(std::uint32_t width, std::uint32_t height, std::uint32_t longest);

// The scan reduced reduce times (the last row and column of boxes may be
// partial), shown as if its RGB were encoded in space.
ScanView MakeScanView(const imageio::Image &scan, std::uint32_t reduce, colour::Space space);

} // namespace tintara::fit

#endif
