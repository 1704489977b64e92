/*
 * Draws two images of equal size into one Cairo surface, pixel by pixel, with a band of text above
 * them, and saves it as PNG. Each row is first unpacked to plain R,G,B; the left side goes in with
 * no colour conversion, the right side passes through SrgbDisplay set up for the profile's space.
 * Size checks come before any drawing, since the later arithmetic relies on them. Pixels are
 * written between a flush and a mark-dirty call, and the labels follow through Cairo itself.
 */
#include "profile/plot/BeforeAfter.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "colour/SrgbDisplay.h"
#include "imageio/ImageIO.h"
#include "profile/plot/PictureFile.h"
#include "profile/plot/PictureSpace.h"

namespace tintara::plot {

namespace {

// Nothing is drawn in the gap, so it keeps the white background.
constexpr int kGap = 8;
constexpr int kLabelHeight = 40; // two lines of text above each side
constexpr int kMaxSide = 32767;  // the largest image surface Cairo makes

// One row of an image as packed 8-bit or 16-bit R,G,B, whatever else it holds.
void PackedRow(const imageio::Image &image, std::uint32_t y, std::vector<std::uint8_t> &rgb8,
               std::vector<std::uint16_t> &rgb16) {
    const std::uint32_t width = image.info.width, channels = image.info.channels;
    // Counts samples, not bytes, and widens before multiplying so that large images do not wrap 32
    // bits. With width 100 and 4 channels, row 2, x 5, green is sample 821, at byte 1642 when
    // samples are 16-bit.
    const std::size_t first = std::size_t(y) * width * channels;
    for (std::uint32_t x = 0; x < width; ++x)
        for (std::uint32_t c = 0; c < 3; ++c) {
            const std::size_t i = first + std::size_t(x) * channels + c;
            if (image.info.bitsPerSample == 8) {
                rgb8[3 * x + c] = image.pixels[i];
            } else {
                // Pixels are stored as bytes, so memcpy reads the sample without asking for
                // alignment. Only the buffer matching the image's depth is filled; the other keeps
                // its old contents.
                std::memcpy(&rgb16[3 * x + c], &image.pixels[2 * i], 2);
            }
        }
}

// Lines that fit the width: the font shrinks for narrow images.
void Label(cairo_t *cr, double x, double width, const std::string &first, const std::string &second) {
    const std::string lines[2] = {DrawableText(first), DrawableText(second)};
    for (int k = 0; k < 2; ++k) {
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                               k == 0 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        double size = k == 0 ? 13 : 11;
        cairo_set_font_size(cr, size);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, lines[k].c_str(), &extents);
        // Measured at full size, then scaled, with 2 pixels kept free on each side: an advance of
        // 200 in a width of 104 takes size 13 to 6.5. The minimum of 6 also keeps the size
        // positive when width is below 4.
        if (extents.x_advance > width - 4 && extents.x_advance > 0) {
            size = std::max(6.0, size * (width - 4) / extents.x_advance);
            cairo_set_font_size(cr, size);
        }
        cairo_move_to(cr, x + 2, k == 0 ? 16 : 33);
        cairo_show_text(cr, lines[k].c_str());
    }
}

} // namespace

bool WriteBeforeAfter(const std::string &scanPath, const std::string &correctedPath, const std::string &profilePath,
                      const std::string &outputPath, std::string &error, const std::string &correctedTitle) {
    imageio::Image scan, corrected;
    if (!imageio::ReadImage(scanPath, scan, error) || !imageio::ReadImage(correctedPath, corrected, error))
        return false;
    if (scan.info.width != corrected.info.width || scan.info.height != corrected.info.height) {
        error = correctedPath + ": not the same size as " + scanPath;
        return false;
    }
    const std::uint32_t width = scan.info.width, height = scan.info.height;
    // Computed in 64 bits because doubling the width could wrap 32. Passing means width is at most
    // 16379 and height at most 32727, so the int casts below lose nothing.
    if (2 * std::uint64_t(width) + kGap > kMaxSide || std::uint64_t(height) + kLabelHeight > kMaxSide) {
        error = scanPath + ": too large to draw side by side (" + std::to_string(width) + " x " +
                std::to_string(height) + ")";
        return false;
    }
    const PictureSpace space = SpaceOfProfile(profilePath);
    const colour::SrgbDisplay display(space.space);

    const int pictureWidth = static_cast<int>(2 * width) + kGap;
    const int pictureHeight = static_cast<int>(height) + kLabelHeight;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pictureWidth, pictureHeight);
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Cairo wants pending drawing finished before its pixels are touched directly, and
    // cairo_surface_mark_dirty afterwards.
    cairo_surface_flush(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<std::uint8_t> rgb8(3 * std::size_t(width)), shown(3 * std::size_t(width));
    std::vector<std::uint16_t> rgb16(3 * std::size_t(width));
    // data is null when the surface could not be made; the loop is then skipped and the failure
    // shows in cairo_status below.
    for (std::uint32_t y = 0; data && y < height; ++y) {
        auto *row = reinterpret_cast<std::uint32_t *>(data + std::size_t(y + kLabelHeight) * std::size_t(stride));
        // The scan's samples as they are; 16-bit ones rounded to 8 bits.
        PackedRow(scan, y, rgb8, rgb16);
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t pixel = 0;
            for (int c = 0; c < 3; ++c) {
                // 257 maps 65535 to 255 exactly, and adding 128 rounds to nearest: 128 gives 0,
                // 129 gives 1.
                const std::uint32_t v = scan.info.bitsPerSample == 8 ? rgb8[3 * x + c] : (rgb16[3 * x + c] + 128u) / 257u;
                pixel = pixel << 8 | v;
            }
            row[x] = pixel;
        }
        // Reuses the row buffers, so the scan's pixels must already be stored. The two images may
        // differ in depth, hence the separate test.
        PackedRow(corrected, y, rgb8, rgb16);
        if (corrected.info.bitsPerSample == 8)
            display.Rgb8(rgb8.data(), shown.data(), width);
        else
            display.Rgb16(rgb16.data(), shown.data(), width);
        for (std::uint32_t x = 0; x < width; ++x)
            row[width + kGap + x] = std::uint32_t(shown[3 * x]) << 16 | std::uint32_t(shown[3 * x + 1]) << 8 |
                                    shown[3 * x + 2];
    }
    cairo_surface_mark_dirty(surface);

    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    Label(cr, 0, width, "scan (uncorrected device values)", "shown as they are, without conversion");
    Label(cr, width + kGap, width, correctedTitle,
          "from " + space.caption + " (Little CMS, relative colorimetric)");
    // A Cairo context keeps its first error, so this one check covers all the drawing above; it
    // has to be read before the context is destroyed.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    bool ok = status == CAIRO_STATUS_SUCCESS;
    if (!ok)
        error = outputPath + ": cannot draw the picture: " + cairo_status_to_string(status);
    // Skipped after a drawing error, which leaves that message in place; the surface is released
    // either way.
    ok = ok && WritePng(surface, outputPath, error);
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace tintara::plot
