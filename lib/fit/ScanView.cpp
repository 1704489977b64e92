/*
 * Turns a scan into a small 8-bit sRGB picture. ViewReduction picks a whole-number factor, which
 * MakeScanView uses to size the view and passes to Reduce for averaging. The means, still in the
 * scan's encoding, then go through Lab to sRGB as doubles, and are rounded to bytes only at the
 * end.
 */
#include "fit/ScanView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tintara::fit {

namespace {

// Box means of factor x factor pixels, 0 to 1, three a pixel.
std::vector<double> Reduce(const imageio::Image &scan, std::uint32_t factor, std::uint32_t width,
                           std::uint32_t height) {
    const imageio::ImageInfo &info = scan.info;
    std::vector<double> sums(std::size_t(width) * height * 3, 0.0);
    std::vector<std::uint32_t> counts(std::size_t(width) * height, 0);
    const double scale = info.bitsPerSample == 16 ? 1.0 / 65535.0 : 1.0 / 255.0;
    for (std::uint32_t y = 0; y < info.height; ++y) {
        const std::uint8_t *row = scan.pixels.data() + std::size_t(y) * info.RowBytes();
        const std::size_t out = std::size_t(y / factor) * width;
        for (std::uint32_t x = 0; x < info.width; ++x) {
            // Pixels are stepped by the full channel count, though only the first three samples
            // are read.
            const std::size_t at = std::size_t(x) * info.channels, o = out + x / factor;
            for (std::size_t c = 0; c < 3; ++c) {
                double v;
                if (info.bitsPerSample == 16) {
                    std::uint16_t s;
                    // Copied bytewise because the row pointer need not be aligned for 16-bit
                    // reads.
                    std::memcpy(&s, row + 2 * (at + c), 2);
                    v = s;
                } else {
                    v = row[at + c];
                }
                sums[o * 3 + c] += v * scale;
            }
            ++counts[o];
        }
    }
    // Partial edge boxes divide by their own pixel count, so they don't darken; the floor of 1
    // avoids 0/0.
    for (std::size_t i = 0; i < counts.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c)
            sums[i * 3 + c] /= std::max<std::uint32_t>(counts[i], 1);
    return sums;
}

} // namespace

std::uint32_t ViewReduction(std::uint32_t width, std::uint32_t height, std::uint32_t longest) {
    const std::uint32_t side = std::max(width, height);
    if (longest == 0 || side <= longest)
        return 1;
    // Rounds up: 5000 pixels with longest 1600 give 4, a side of 1250, where 3 would leave 1667.
    return (side + longest - 1) / longest;
}

ScanView MakeScanView(const imageio::Image &scan, std::uint32_t reduce, colour::Space space) {
    ScanView view;
    view.reduce = std::max<std::uint32_t>(reduce, 1);
    // Must round up to match Reduce's x / factor: width 10 reduced by 4 needs 3 boxes, as pixel 9
    // falls in box 2.
    view.width = (scan.info.width + view.reduce - 1) / view.reduce;
    view.height = (scan.info.height + view.reduce - 1) / view.reduce;
    const std::size_t count = std::size_t(view.width) * view.height;
    view.srgb.assign(3 * count, 0);
    if (count == 0)
        return view;
    std::vector<double> rgb = Reduce(scan, view.reduce, view.width, view.height), lab(3 * count),
                        display(3 * count);
    colour::SpaceConverter scanSpace(space), srgb(colour::Space::Srgb);
    scanSpace.RgbToLab(rgb.data(), lab.data(), count);
    srgb.LabToRgb(lab.data(), display.data(), count);
    // Clamping comes first because colours outside sRGB can leave 0..1 and would not fit a byte.
    for (std::size_t i = 0; i < 3 * count; ++i)
        view.srgb[i] = std::uint8_t(std::lround(std::clamp(display[i], 0.0, 1.0) * 255.0));
    return view;
}

} // namespace tintara::fit
