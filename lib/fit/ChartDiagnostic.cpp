/*
 * Draws an annotated PNG of a chart scan, showing where it was measured or which fields were
 * considered. WriteChartDiagnostic first picks a whole-number scale, then wraps the text on a
 * throwaway Cairo surface, because the number of lines decides the picture's height. Only then
 * does it create the real surface, copy the scan's pixels in, and draw the grid, candidate fields,
 * sampled areas and text over them in that order. Positions in scan pixels go through one mapping
 * to the picture, so the layers agree. The file is written last, through an atomic output that is
 * aborted if encoding fails.
 */
#include "fit/ChartDiagnostic.h"

#include "base/JsonText.h"
#include "base/NumberText.h"
#include "fit/ScanView.h"
#include "fit/TargetPatches.h"
#include "imageio/AtomicOutput.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

namespace tintara::fit {

namespace {

// Limits the scan's area only; the margins and the text below come on top of it.
constexpr double kLongestSide = 1600.0;
// A patch is enlarged to at least this many pixels across, as far as the
// longest side allows.
constexpr double kPatchPixels = 32.0;
// Text is wrapped at kCaptionFont and must be drawn at the same size, or lines would overrun the
// width they were measured for.
constexpr double kCaptionFont = 13.0, kLineHeight = 17.0, kLabelFont = 10.0;
// The margins round the scan: the grid's labels left and above.
constexpr std::uint32_t kLeft = 48, kTop = 18, kRight = 8, kGap = 10, kBottom = 8;
// Narrow scans get a wider picture, so that the text below has room.
constexpr std::uint32_t kMinimumWidth = 560;
// Reasons listed below the scan, at most.
constexpr std::size_t kReasonsShown = 10;

// Cairo's PNG writer calls this for each chunk. A short write becomes an error status, which stops
// the encoding and reaches the caller as the stream call's result.
cairo_status_t WriteToFile(void *closure, const unsigned char *data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE *>(closure)) == length
               ? CAIRO_STATUS_SUCCESS
               : CAIRO_STATUS_WRITE_ERROR;
}

// Leaves the closed path current without drawing it. cairo_stroke consumes the path, so a caller
// that strokes twice must call this twice. The points must run round the shape, or its sides would
// cross.
void Outline(cairo_t *cr, const double x[4], const double y[4]) {
    cairo_move_to(cr, x[0], y[0]);
    for (int i = 1; i < 4; ++i)
        cairo_line_to(cr, x[i], y[i]);
    cairo_close_path(cr);
}

// The patch's side in the scan's pixels, as the picture will show it.
double PatchPixels(std::uint32_t width, std::uint32_t height, const ChartDiagnostic &what) {
    const measure::ChartLayout &layout = what.layout;
    // At least 1 in each direction, so an empty layout never divides by zero. Each strip counts as
    // one more row.
    const double across = std::max(1u, layout.columns);
    const double down = std::max<double>(1.0, double(layout.rows + layout.strips.size()));
    // Without measured corners the chart is taken to fill the whole scan, which gives the largest
    // patch it could have.
    if (!what.measured)
        return std::min(width / across, height / down);
    const measure::Corners &c = what.corners;
    // Corner 0 to 1 is the top edge and corner 0 to 3 the left one; the other two edges are not
    // looked at.
    const double top = std::hypot(c.x[1] - c.x[0], c.y[1] - c.y[0]);
    const double left = std::hypot(c.x[3] - c.x[0], c.y[3] - c.y[0]);
    return std::min(top / across, left / down);
}

// text broken at spaces into lines no wider than width (a word wider than
// that alone on its line, cut at a character that fits).
std::vector<std::string> Wrap(cairo_t *cr, const std::string &text, double width) {
    // Greedy filling: each word joins the current line if the result still fits, else it starts a
    // new one. Empty text gives no lines at all.
    std::vector<std::string> lines;
    std::string line;
    // Measures with the font now set on cr, so the caller must select face and size first.
    auto fits = [&](const std::string &candidate) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, candidate.c_str(), &extents);
        return extents.x_advance <= width;
    };
    std::size_t at = 0;
    // Equality lets a final empty word through after a trailing space; the loop ends because at
    // becomes size + 1 after the last word.
    while (at <= text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(at, end - at);
        const std::string joined = line.empty() ? word : line + " " + word;
        if (fits(joined)) {
            line = joined;
        } else {
            if (!line.empty())
                lines.push_back(line);
            // A word too long for a line of its own is cut where it must be.
            while (!fits(word) && word.size() > 1) {
                // The whole word is known not to fit, so the search starts one byte shorter. A cut
                // is at least 1 byte, so the word shrinks on each round and the loop ends even
                // when nothing fits.
                std::size_t cut = word.size() - 1;
                while (cut > 1 && !fits(word.substr(0, cut)))
                    --cut;
                // Never inside a UTF-8 sequence.
                while (cut > 1 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80)
                    --cut;
                lines.push_back(word.substr(0, cut));
                word = word.substr(cut);
            }
            // What remains of a cut word stays open as the current line, so the next words can
            // still join it.
            line = word;
        }
        at = end + 1;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// The step of the pixel grid: 1, 2 or 5 times a power of ten scan pixels,
// the smallest that puts the lines at least 60 pixels apart in the picture.
double GridStep(double pixelsPerScanPixel) {
    // The scale must be above zero, or no step would ever be large enough. At 0.25 picture pixels
    // per scan pixel, 200 gives 50 and is too close, so 500 is taken (125 apart); at 3, a step of
    // 20 gives exactly 60.
    for (double power = 1;; power *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (m * power * pixelsPerScanPixel >= 60.0)
                return m * power;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

// y is the text's baseline, not its top, and the size is whatever was last set on cr.
void Text(cairo_t *cr, double x, double y, const std::string &text, double r, double g, double b) {
    cairo_move_to(cr, x, y);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_show_text(cr, text.c_str());
}

} // namespace

// When the chart was found, the first candidate is treated as the one taken, so the search must
// list it first. Its empty reason is what WriteChartDiagnostic turns into "taken".
std::vector<CandidateField> CandidatesTried(const measure::ChartSearch &search, bool found) {
    std::vector<CandidateField> fields;
    for (std::size_t i = 0; i < search.candidates.size(); ++i) {
        const measure::ChartPlacement &placement = search.candidates[i];
        CandidateField field;
        field.corners = placement.corners;
        const std::string misfit = base::FormatFixed(placement.score, 1);
        if (found && i == 0)
            field.why = "";
        else if (found)
            field.why = measure::PlacementText(placement) + ": its colours fit the reference worse (misfit " +
                        misfit + " dE)";
        else
            field.why = measure::PlacementText(placement) +
                        ": its colours do not fit the reference (misfit " + misfit + " dE)";
        fields.push_back(field);
    }
    return fields;
}

DiagnosticScale ChooseDiagnosticScale(std::uint32_t width, std::uint32_t height,
                                      const ChartDiagnostic &what) {
    DiagnosticScale scale;
    const double longest = std::max(width, height);
    // A large scan is only reduced, and rounding up keeps it within the limit: 5000 pixels give
    // 3.125, so 4, and a side of 1250. Returning here leaves enlarge at 1.
    if (longest > kLongestSide) {
        scale.reduce = std::uint32_t(std::ceil(longest / kLongestSide));
        return scale;
    }
    // A patch size of zero, from coincident corners for instance, skips the enlargement and so the
    // division by it.
    const double patch = PatchPixels(width, height, what);
    if (patch > 0 && patch < kPatchPixels) {
        scale.enlarge = std::uint32_t(std::ceil(kPatchPixels / patch));
        // The size limit wins over the patch size. Patches of 10 pixels ask for 4 times: a 400
        // pixel scan gets it (1600), a 500 pixel one drops to 3 (1500).
        while (scale.enlarge > 1 && longest * scale.enlarge > kLongestSide)
            --scale.enlarge;
    }
    return scale;
}

bool WriteChartDiagnostic(const std::string &path, const imageio::Image &scan, const ChartDiagnostic &what,
                          std::string &error, DiagnosticGeometry *geometryOut) {
    DiagnosticGeometry g;
    g.scale = ChooseDiagnosticScale(scan.info.width, scan.info.height, what);
    const std::uint32_t reduce = g.scale.reduce, enlarge = g.scale.enlarge;
    // Rounded up so that a partial block at the edge keeps a pixel: 5001 pixels reduced by 4 give
    // 1251. The copy loop below uses this width as the row length of the view, so MakeScanView
    // must arrive at the same one.
    const std::uint32_t reducedWidth = (scan.info.width + reduce - 1) / reduce;
    const std::uint32_t reducedHeight = (scan.info.height + reduce - 1) / reduce;
    g.scanWidth = reducedWidth * enlarge;
    g.scanHeight = reducedHeight * enlarge;
    g.scanX = kLeft;
    g.scanY = kTop;
    // The width must be settled before the text is wrapped to it; the height can only follow
    // afterwards.
    g.width = std::max(kLeft + g.scanWidth + kRight, kMinimumWidth);
    const double perScanPixel = double(enlarge) / double(reduce);

    // The text below the scan, wrapped to the picture's width.
    std::vector<std::string> lines, flagLines, candidateLines;
    {
        // Measuring text needs a Cairo context, but the real surface cannot be made until the line
        // count is known. A 1 by 1 surface with the same face and size stands in.
        cairo_surface_t *probe = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        cairo_t *cr = cairo_create(probe);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, kCaptionFont);
        // Text starts 8 pixels from the left, and the same is kept free on the right.
        const double room = double(g.width) - 16.0;
        for (const std::string &caption : what.caption)
            for (const std::string &line : Wrap(cr, caption, room))
                lines.push_back(line);
        const std::vector<std::string> &flagged = what.chart.flagged;
        // Without a measurement the chart's flags mean nothing, so none are listed.
        const std::size_t shown = what.measured ? std::min(flagged.size(), kReasonsShown) : 0;
        for (std::size_t i = 0; i < shown; ++i)
            for (const std::string &line : Wrap(
                     cr,
                     flagged[i] + ": " + (i < what.chart.flagReasons.size() ? what.chart.flagReasons[i] : ""),
                     room))
                flagLines.push_back(line);
        // With 14 flagged patches, 10 are listed and this line reads "and 4 more flagged".
        if (what.measured && flagged.size() > shown)
            flagLines.push_back("and " + std::to_string(flagged.size() - shown) + " more flagged");
        // Numbered from 1, matching the numbers drawn on the fields in the scan. The corners are
        // written as a --corners argument, so a field can be tried by hand.
        for (std::size_t i = 0; i < what.candidates.size(); ++i) {
            const CandidateField &field = what.candidates[i];
            const std::string text = std::to_string(i + 1) + ": " +
                                     (field.why.empty() ? std::string("taken") : field.why) + "; --corners " +
                                     CornersArgument(field.corners);
            for (const std::string &line : Wrap(cr, text, room))
                candidateLines.push_back(line);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(probe);
    }
    const std::size_t textLines = lines.size() + flagLines.size() + candidateLines.size();
    // All three lists must be complete here, since each wrapped line takes kLineHeight: five lines
    // add 85 pixels.
    g.height =
        kTop + g.scanHeight + kGap + std::uint32_t(std::ceil(kLineHeight * double(textLines))) + kBottom;
    // Given out before any drawing, so the caller has the geometry even if making or writing the
    // picture fails.
    if (geometryOut)
        *geometryOut = g;

    const ScanView view = MakeScanView(scan, reduce, what.space);

    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(g.width), int(g.height));
    // Cairo reports failure through the status of the surface it returns, not through a null
    // pointer, and even a failed surface is released with destroy.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        error = path + ": the picture could not be made";
        return false;
    }
    // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards,
    // so that it neither holds back drawing nor uses stale contents.
    cairo_surface_flush(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::uint32_t y = 0; y < g.height; ++y) {
        // The stride is in bytes and may exceed four times the width, so rows are found through it
        // before the cast. RGB24 pixels are native 32-bit words with red in bits 16 to 23, so the
        // shifts below hold for either byte order.
        auto *row = reinterpret_cast<std::uint32_t *>(data + std::size_t(y) * std::size_t(stride));
        for (std::uint32_t x = 0; x < g.width; ++x)
            row[x] = 0x202020;
    }
    for (std::uint32_t y = 0; y < g.scanHeight; ++y) {
        auto *row = reinterpret_cast<std::uint32_t *>(data + std::size_t(g.scanY + y) * std::size_t(stride));
        // Integer division repeats each view pixel over an enlarge by enlarge block, keeping patch
        // edges sharp: at 3, picture columns 0 to 2 all show view column 0.
        const std::size_t from = std::size_t(y / enlarge) * reducedWidth;
        for (std::uint32_t x = 0; x < g.scanWidth; ++x) {
            const std::uint8_t *shown = view.srgb.data() + (from + x / enlarge) * 3;
            row[g.scanX + x] = (std::uint32_t(shown[0]) << 16) | (std::uint32_t(shown[1]) << 8) | shown[2];
        }
    }
    cairo_surface_mark_dirty(surface);

    cairo_t *cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    // Scan pixel (sx, sy) in the picture.
    auto at = [&](double sx, double sy, double &x, double &y) {
        // Takes coordinates of the full scan, not of the reduced view. Reduced by 4, scan column
        // 1000 lands at 48 + 250 = 298.
        x = g.scanX + sx * perScanPixel;
        y = g.scanY + sy * perScanPixel;
    };

    // The pixel grid: faint lines over the scan, their labels in the margins.
    const double step = GridStep(perScanPixel);
    cairo_set_font_size(cr, kLabelFont);
    cairo_set_line_width(cr, 1.0);
    for (double sx = 0; sx <= scan.info.width; sx += step) {
        double x, y;
        at(sx, 0, x, y);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
        // Half a pixel puts a line of width 1 on the centre of a pixel column; on a whole
        // coordinate it would blur over two.
        cairo_move_to(cr, std::floor(x) + 0.5, g.scanY);
        cairo_line_to(cr, std::floor(x) + 0.5, g.scanY + g.scanHeight);
        cairo_stroke(cr);
        const std::string label = Number(sx);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, label.c_str(), &extents);
        // Centred on its grid line, then moved left if it would run off the picture's right edge,
        // and never closer than 2 pixels to the left one.
        const double left = std::min(x - extents.x_advance / 2, double(g.width) - extents.x_advance - 2);
        Text(cr, std::max(left, 2.0), kTop - 5.0, label, 0.85, 0.85, 0.85);
    }
    for (double sy = 0; sy <= scan.info.height; sy += step) {
        double x, y;
        at(0, sy, x, y);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
        cairo_move_to(cr, g.scanX, std::floor(y) + 0.5);
        cairo_line_to(cr, g.scanX + g.scanWidth, std::floor(y) + 0.5);
        cairo_stroke(cr);
        const std::string label = Number(sy);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, label.c_str(), &extents);
        // Right-aligned to end 4 pixels before the scan. The baseline is held at the scan's bottom
        // edge, so the last label stays clear of the text below.
        Text(cr, std::max(2.0, kLeft - 4.0 - extents.x_advance),
             std::min(y + kLabelFont / 2 - 1, double(g.scanY + g.scanHeight)), label, 0.85, 0.85, 0.85);
    }

    // The candidates tried, dashed and numbered.
    for (std::size_t i = 0; i < what.candidates.size(); ++i) {
        const measure::Corners &c = what.candidates[i].corners;
        double x[4], y[4];
        for (int k = 0; k < 4; ++k)
            at(c.x[k], c.y[k], x[k], y[k]);
        const double dash[] = {6.0, 4.0};
        cairo_set_dash(cr, dash, 2, 0);
        Outline(cr, x, y);
        cairo_set_source_rgb(cr, 1.0, 0.6, 0.1);
        cairo_set_line_width(cr, 2.0);
        cairo_stroke(cr);
        // Dashes stay set on the context; without this reset the number's outline and the sampled
        // areas would be dashed too.
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_set_font_size(cr, kCaptionFont);
        cairo_move_to(cr, x[0] + 3, y[0] + kCaptionFont + 1);
        cairo_text_path(cr, std::to_string(i + 1).c_str());
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 2.0);
        // Preserving the path lets the fill below use the same glyphs, giving orange digits with a
        // black rim that read on any patch.
        cairo_stroke_preserve(cr);
        cairo_set_source_rgb(cr, 1.0, 0.6, 0.1);
        cairo_fill(cr);
    }

    if (what.measured) {
        const std::set<std::string> flagged(what.chart.flagged.begin(), what.chart.flagged.end());
        // The patches come in the order of the named cells, with the reference's names.
        std::size_t next = 0;
        // Only named areas advance next; an unnamed one is skipped before it could use up a patch
        // and shift every later name. If the patches run out, the layout's own name is used.
        for (const measure::SampledArea &area : measure::SampledAreas(what.layout)) {
            if (area.name.empty())
                continue;
            const std::string name =
                next < what.chart.patches.size() ? what.chart.patches[next++].name : area.name;
            // The four corners in order round the area, as Outline needs them. Each is mapped
            // separately, so a tilted or skewed chart gets a matching outline.
            const double u[4] = {area.u0, area.u1, area.u1, area.u0},
                         v[4] = {area.v0, area.v0, area.v1, area.v1};
            double x[4], y[4];
            for (int i = 0; i < 4; ++i) {
                double sx, sy;
                measure::MapIntoCorners(what.corners, u[i], v[i], sx, sy);
                at(sx, sy, x[i], y[i]);
            }
            const bool bad = flagged.count(name) != 0;
            // A dark line under a bright one shows on light and dark patches.
            Outline(cr, x, y);
            cairo_set_source_rgb(cr, 0, 0, 0);
            // Both dark lines are 1.5 wider than the bright ones drawn over them, leaving 0.75
            // pixels of rim on each side.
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
            // The name scales with the patch's shorter side: 32 pixels give 9.6. The clamp takes
            // over below about 17 pixels and above 40.
            const double size = std::clamp(side * 0.3, 5.0, 12.0);
            cairo_set_font_size(cr, size);
            // Placed from the outline's bounding box, so the name starts at the upper left however
            // the chart is turned.
            cairo_move_to(cr, std::min({x[0], x[1], x[2], x[3]}) + 2,
                          std::min({y[0], y[1], y[2], y[3]}) + size + 1);
            cairo_text_path(cr, name.c_str());
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_set_line_width(cr, 2.0);
            cairo_stroke_preserve(cr);
            if (bad)
                cairo_set_source_rgb(cr, 1.0, 0.1, 0.8);
            else
                cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill(cr);
        }
    }

    // Below the scan: the caption, the flagged cells and why, the candidates.
    cairo_set_font_size(cr, kCaptionFont);
    // The font size is added because y is a baseline. The three loops below must draw exactly the
    // lines counted for the height.
    double y = double(g.scanY + g.scanHeight + kGap) + kCaptionFont;
    for (const std::string &line : lines) {
        Text(cr, 8, y, line, 1, 1, 1);
        y += kLineHeight;
    }
    for (const std::string &line : flagLines) {
        Text(cr, 8, y, line, 1.0, 0.45, 0.9);
        y += kLineHeight;
    }
    for (const std::string &line : candidateLines) {
        Text(cr, 8, y, line, 1.0, 0.6, 0.1);
        y += kLineHeight;
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    imageio::AtomicOutput output;
    if (!output.Create(path, error)) {
        cairo_surface_destroy(surface);
        return false;
    }
    // The context is gone by now, but the surface must live until the PNG is encoded; it is then
    // released before the status is judged, so both outcomes free it.
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, WriteToFile, output.File());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        // Gives up the output so that a partly written picture is not committed to path.
        output.Abort();
        error = path + ": the picture could not be written (" + cairo_status_to_string(status) + ")";
        return false;
    }
    return output.Commit(error);
}

} // namespace tintara::fit
