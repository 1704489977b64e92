/*
 * Renders a measured chart scan as an annotated PNG. The scan is averaged down by a whole factor,
 * taken through Lab to sRGB and copied into a Cairo surface; outlines, names, caption and reasons
 * are then drawn over it. The same factor sizes the picture and scales the mapped corners, which
 * keeps the outlines on their patches. The output file is created only once the drawing is
 * complete, and a failed write is aborted rather than committed.
 */
#include "fit/ChartDiagnostic.h"

#include "imageio/AtomicOutput.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace tintara::fit {

namespace {

constexpr double kLongestSide = 1600.0;
constexpr double kCaptionFont = 13.0;
// Reasons listed at the bottom, at most.
constexpr std::size_t kReasonsShown = 10;

// Rounds up so that the longest side never exceeds the limit: 4000 / 1600 is 2.5, which gives 3.
// Smaller scans keep a factor of 1 and are not enlarged.
std::uint32_t Factor(std::uint32_t width, std::uint32_t height) {
    return std::max<std::uint32_t>(1, std::uint32_t(std::ceil(std::max(width, height) / kLongestSide)));
}

// Cairo calls this with each piece of the PNG. A short write returns an error status, which
// cairo_surface_write_to_png_stream passes back to its caller.
cairo_status_t WriteToFile(void *closure, const unsigned char *data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE *>(closure)) == length
               ? CAIRO_STATUS_SUCCESS
               : CAIRO_STATUS_WRITE_ERROR;
}

// Box means of factor x factor pixels, 0 to 1, three a pixel.
std::vector<double> Reduce(const imageio::Image &scan, std::uint32_t factor, std::uint32_t width,
                           std::uint32_t height) {
    const imageio::ImageInfo &info = scan.info;
    // Sums are kept in doubles and divided at the end. Boxes at the right and bottom edges may
    // hold fewer pixels than the rest, so each box counts its own.
    std::vector<double> sums(std::size_t(width) * height * 3, 0.0);
    std::vector<std::uint32_t> counts(std::size_t(width) * height, 0);
    // Any depth other than 16 is read as 8 bits, here and in the loop below.
    const double scale = info.bitsPerSample == 16 ? 1.0 / 65535.0 : 1.0 / 255.0;
    for (std::uint32_t y = 0; y < info.height; ++y) {
        const std::uint8_t *row = scan.pixels.data() + std::size_t(y) * info.RowBytes();
        const std::size_t out = std::size_t(y / factor) * width;
        for (std::uint32_t x = 0; x < info.width; ++x) {
            // Steps by the scan's own channel count but reads the first three, so further channels
            // are skipped; the scan must have at least three.
            const std::size_t at = std::size_t(x) * info.channels, o = out + x / factor;
            for (std::size_t c = 0; c < 3; ++c) {
                double v;
                if (info.bitsPerSample == 16) {
                    std::uint16_t s;
                    // Copied rather than read through a cast pointer, because the bytes of a row
                    // need not be aligned for 16-bit access. The sample is taken in the machine's
                    // byte order.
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
    // With 4000 columns and a factor of 3, column 1333 covers only pixel 3999, and dividing by the
    // full box size would darken it. The minimum of 1 keeps an empty box from dividing by zero.
    for (std::size_t i = 0; i < counts.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c)
            sums[i * 3 + c] /= std::max<std::uint32_t>(counts[i], 1);
    return sums;
}

// Mostly opaque black, so that text stays readable over any patch while the scan still shows
// faintly through.
void Band(cairo_t *cr, double y, double height, double width) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0.65);
    cairo_rectangle(cr, 0, y, width, height);
    cairo_fill(cr);
}

// The points must go round the area in order, or the sides would cross. This only sets the path;
// the caller strokes it, which also clears it for the next one.
void Outline(cairo_t *cr, const double x[4], const double y[4]) {
    cairo_move_to(cr, x[0], y[0]);
    for (int i = 1; i < 4; ++i)
        cairo_line_to(cr, x[i], y[i]);
    cairo_close_path(cr);
}

} // namespace

void ChartDiagnosticSize(std::uint32_t width, std::uint32_t height, std::uint32_t &pictureWidth,
                         std::uint32_t &pictureHeight) {
    const std::uint32_t factor = Factor(width, height);
    // Rounds up so that a partly filled last box still gets a pixel: 4000 x 3000 with a factor of
    // 3 becomes 1334 x 1000. Reduce relies on this, since its largest index is (width - 1) /
    // factor.
    pictureWidth = (width + factor - 1) / factor;
    pictureHeight = (height + factor - 1) / factor;
}

bool WriteChartDiagnostic(const std::string &path, const imageio::Image &scan, const measure::ChartLayout &layout,
                          const measure::Corners &corners, const measure::ChartResult &chart,
                          colour::Space space, const std::string &caption, std::string &error) {
    const std::uint32_t factor = Factor(scan.info.width, scan.info.height);
    std::uint32_t width, height;
    ChartDiagnosticSize(scan.info.width, scan.info.height, width, height);
    const std::size_t count = std::size_t(width) * height;
    std::vector<double> rgb = Reduce(scan, factor, width, height), lab(3 * count), display(3 * count);
    // Lab is the common ground between the two spaces: the first converter reads the scan's RGB as
    // space, the second expresses the same colours in sRGB.
    colour::SpaceConverter scanSpace(space), srgb(colour::Space::Srgb);
    scanSpace.RgbToLab(rgb.data(), lab.data(), count);
    srgb.LabToRgb(lab.data(), display.data(), count);

    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(width), int(height));
    // Cairo reports failure through a surface in an error state, not a null pointer, so it is the
    // status that is checked, and the surface is still destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        error = path + ": the picture could not be made";
        return false;
    }
    // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards;
    // without the latter it may go on using what it held before.
    cairo_surface_flush(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows are found by the stride Cairo chose, which may be more than four bytes times the
        // width.
        auto *row = reinterpret_cast<std::uint32_t *>(data + std::size_t(y) * std::size_t(stride));
        for (std::uint32_t x = 0; x < width; ++x) {
            // RGB24 wants one native 32-bit word a pixel, with red in bits 16 to 23 and blue
            // lowest. Shifting red in first does that: 1.0, 0.5, 0.0 becomes 255, 128, 0, or
            // 0xFF8000. The clamp keeps colours outside sRGB from spilling into a neighbouring
            // channel.
            std::uint32_t pixel = 0;
            for (std::size_t c = 0; c < 3; ++c)
                pixel = (pixel << 8) |
                        std::uint32_t(std::lround(
                            std::clamp(display[(std::size_t(y) * width + x) * 3 + c], 0.0, 1.0) * 255.0));
            row[x] = pixel;
        }
    }
    cairo_surface_mark_dirty(surface);

    cairo_t *cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    const std::set<std::string> flagged(chart.flagged.begin(), chart.flagged.end());
    // The patches come in the order of the named cells, with the reference's names.
    std::size_t next = 0;
    for (const measure::SampledArea &area : measure::SampledAreas(layout)) {
        if (area.name.empty())
            continue;
        // next moves only on named cells, so the unnamed ones skipped above do not shift the
        // pairing. Flags are looked up by this name, so it has to be the patch's where there is
        // one; the layout's own serves once the patches run out.
        const std::string name = next < chart.patches.size() ? chart.patches[next++].name : area.name;
        // The corners go round the area, so points 1 and 3 are both neighbours of point 0; the
        // outline and the side lengths below depend on it.
        const double u[4] = {area.u0, area.u1, area.u1, area.u0}, v[4] = {area.v0, area.v0, area.v1, area.v1};
        double x[4], y[4];
        for (int i = 0; i < 4; ++i) {
            measure::MapIntoCorners(corners, u[i], v[i], x[i], y[i]);
            // The mapped corners are in scan pixels, and the picture is smaller by factor.
            x[i] /= factor;
            y[i] /= factor;
        }
        const bool bad = flagged.count(name) != 0;
        // A dark line under a bright one shows on light and dark patches.
        Outline(cr, x, y);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, bad ? 3.5 : 2.5);
        cairo_stroke(cr);
        Outline(cr, x, y);
        if (bad)
            cairo_set_source_rgb(cr, 1.0, 0.1, 0.8);
        else
            cairo_set_source_rgb(cr, 0.2, 1.0, 0.3);
        cairo_set_line_width(cr, bad ? 2.0 : 1.0);
        cairo_stroke(cr);

        const double side =
            std::min(std::hypot(x[1] - x[0], y[1] - y[0]), std::hypot(x[3] - x[0], y[3] - y[0]));
        // The lettering follows the shorter side within limits: a side of 30 gives 9, one of 10 is
        // raised from 3 to 5, and from 40 upwards it stays at 12.
        const double size = std::clamp(side * 0.3, 5.0, 12.0);
        cairo_set_font_size(cr, size);
        // Cairo places text by its baseline, so the font size is added to the top edge to bring
        // the name inside the area.
        cairo_move_to(cr, std::min({x[0], x[1], x[2], x[3]}) + 2,
                      std::min({y[0], y[1], y[2], y[3]}) + size + 1);
        cairo_text_path(cr, name.c_str());
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 2.0);
        // Strokes a dark rim and keeps the path, so that the fill can colour the same letters on
        // top of it.
        cairo_stroke_preserve(cr);
        if (bad)
            cairo_set_source_rgb(cr, 1.0, 0.1, 0.8);
        else
            cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
    }

    // The caption across the top; the flagged cells and why across the bottom.
    cairo_set_font_size(cr, kCaptionFont);
    Band(cr, 0, kCaptionFont + 8, width);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 4, kCaptionFont + 2);
    cairo_show_text(cr, caption.c_str());
    const std::size_t shown = std::min(chart.flagged.size(), kReasonsShown);
    std::vector<std::string> lines;
    // Reasons pair with flagged names by index; a name without one is listed with nothing after
    // the colon.
    for (std::size_t i = 0; i < shown; ++i)
        lines.push_back(chart.flagged[i] + ": " + (i < chart.flagReasons.size() ? chart.flagReasons[i] : ""));
    // With 13 flagged, ten are listed and an eleventh line says "and 3 more flagged".
    if (chart.flagged.size() > shown)
        lines.push_back("and " + std::to_string(chart.flagged.size() - shown) + " more flagged");
    if (!lines.empty()) {
        // The band grows upwards from the bottom edge. In a picture 1000 high, two lines of 17 put
        // its top at 962 and the baselines at 977 and 994.
        const double line = kCaptionFont + 4, top = height - line * double(lines.size()) - 4;
        Band(cr, top, height - top, width);
        cairo_set_source_rgb(cr, 1.0, 0.45, 0.9);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            cairo_move_to(cr, 4, top + line * double(i + 1) - 2);
            cairo_show_text(cr, lines[i].c_str());
        }
    }
    // The context is finished with before the surface is flushed and encoded; the surface itself
    // is needed until the PNG has been written, and each path from here destroys it once.
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    imageio::AtomicOutput output;
    if (!output.Create(path, error)) {
        cairo_surface_destroy(surface);
        return false;
    }
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, WriteToFile, output.File());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        output.Abort();
        error = path + ": the picture could not be written (" + cairo_status_to_string(status) + ")";
        return false;
    }
    return output.Commit(error);
}

} // namespace tintara::fit
