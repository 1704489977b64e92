/*
 * Draws the patches of a fit with cairo and saves the picture as PNG. WritePlot first converts the
 * reference and corrected colours to display bytes, then asks Places for a position per patch and
 * the picture's size, and finally draws title, legend, squares and labels. Patches, places,
 * colours and errors are matched by index alone, so they all have to be in the same order.
 */
#include "fit/FitPlot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "colour/SrgbDisplay.h"
#include "profile/plot/PictureFile.h"

namespace tintara::fit {

namespace {

constexpr int kCell = 56;  // square side
constexpr int kLabel = 26; // room for the name and the errors below a square
constexpr int kSpacing = 4;
constexpr int kMargin = 10;
constexpr int kTitle = 42; // the title and the legend

// The top left corner and width of a square; its height is kCell in both layouts, so narrow strip
// cells become upright rectangles.
struct CellPlace {
    double x, y, width;
};

// Where each patch goes: the chart's cells row by row, each strip in one row
// of its own cells sharing the field's width, as on the chart; else a grid.
std::vector<CellPlace> Places(std::size_t n, const measure::ChartLayout *layout, int &width, int &height) {
    std::vector<CellPlace> places;
    // A column takes 60 pixels and a row 88: the square, the 26 for its two label lines and a gap
    // of 6.
    const double pitch = kCell + kSpacing, rowPitch = kCell + kLabel + 6;
    // The layout is used only if it has exactly one cell per patch, because WritePlot looks up
    // places[i] for patch i. Any other count falls through to the grid.
    if (layout && layout->columns > 0 && layout->CellCount() == n) {
        const double fieldWidth = layout->columns * pitch;
        for (unsigned r = 0; r < layout->rows; ++r)
            for (unsigned c = 0; c < layout->columns; ++c)
                places.push_back({kMargin + c * pitch, kMargin + kTitle + r * rowPitch, double(kCell)});
        // Strips follow the rows in the list and in the picture, which keeps the places in the
        // chart's cell order.
        for (std::size_t s = 0; s < layout->strips.size(); ++s) {
            const unsigned cells = layout->strips[s].cells;
            // With 12 columns the field is 720 pixels wide, so a strip of 24 cells gets a pitch of
            // 30 and squares 26 wide.
            const double stripPitch = fieldWidth / cells;
            for (unsigned c = 0; c < cells; ++c)
                places.push_back({kMargin + c * stripPitch, kMargin + kTitle + double(layout->rows + s) * rowPitch,
                                  std::floor(stripPitch - kSpacing)});
        }
        width = static_cast<int>(2 * kMargin + fieldWidth);
        height = static_cast<int>(2 * kMargin + kTitle + double(layout->rows + layout->strips.size()) * rowPitch);
        return places;
    }
    // The factor 1.6 makes the grid wider than it is tall in cells: 24 patches give a root of
    // about 6.2, so 7 columns and 4 rows. The count stays within 1 and 24, and the lower bound
    // keeps the division below valid for no patches.
    const int columns =
        std::max(1, std::min(24, static_cast<int>(std::ceil(std::sqrt(1.6 * static_cast<double>(n))))));
    // Integer division rounded up, so a last row that is only partly filled still counts.
    const int rows = static_cast<int>((n + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
    for (std::size_t i = 0; i < n; ++i)
        places.push_back({kMargin + static_cast<double>(i % static_cast<std::size_t>(columns)) * pitch,
                          kMargin + kTitle + static_cast<double>(i / static_cast<std::size_t>(columns)) * rowPitch,
                          double(kCell)});
    width = static_cast<int>(2 * kMargin + columns * pitch);
    height = static_cast<int>(2 * kMargin + kTitle + std::max(rows, 1) * rowPitch);
    return places;
}

void SetColour(cairo_t *cr, const std::uint8_t *rgb) {
    cairo_set_source_rgb(cr, rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
}

// Numbers with a full stop whatever the locale.
std::string Error(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    // snprintf takes the decimal mark from the C locale, so 1,25 is turned back into 1.25.
    for (char *p = text; *p; ++p)
        if (*p == ',')
            *p = '.';
    return text;
}

// Cairo's stream writer: the plot goes through the atomic output.

} // namespace

bool WritePlot(const std::string &path, const std::vector<measure::Patch> &patches,
               const measure::ChartLayout *layout, const std::vector<PlotPass> &passes, colour::Space space,
               const std::string &title, std::string &error) {
    const std::size_t n = patches.size();
    const colour::SrgbDisplay display(space);
    std::vector<double> referenceLab;
    for (const measure::Patch &patch : patches)
        referenceLab.insert(referenceLab.end(), patch.lab, patch.lab + 3);
    // Three bytes a patch, filled in one call for all patches.
    std::vector<std::uint8_t> reference(3 * n);
    display.Lab(referenceLab.data(), reference.data(), n);
    std::vector<std::vector<std::uint8_t>> corrected;
    // corrected[p] belongs to passes[p]. A pass must bring three values for each patch in
    // corrected, since n comes from the patches and not from the pass.
    for (const PlotPass &pass : passes) {
        corrected.emplace_back(3 * n);
        display.Rgb(pass.corrected.data(), corrected.back().data(), n);
    }

    int width = 0, height = 0;
    const std::vector<CellPlace> places = Places(n, layout, width, height);
    // One patch gives a grid only 140 pixels wide, too narrow for the title and legend, hence the
    // minimum of 480.
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 480), height);
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_font_size(cr, 13);
    cairo_move_to(cr, kMargin, kMargin + 14);
    cairo_show_text(cr, plot::DrawableText(title).c_str());
    std::string legend = "each patch: reference (Lab D50)";
    std::string errors;
    for (const PlotPass &pass : passes) {
        legend += " | corrected, " + pass.name;
        errors += (errors.empty() ? "" : " | ") + pass.name;
    }
    // The pass names are listed in the order of the slices and of the figures under a square,
    // which is how a reader tells them apart.
    legend += std::string("; converted to sRGB by Little CMS (corrected from ") + colour::SpaceTitle(space) +
              "), dE00 below: " + errors;
    cairo_set_font_size(cr, 11);
    cairo_move_to(cr, kMargin, kMargin + 32);
    cairo_show_text(cr, plot::DrawableText(legend).c_str());

    cairo_set_font_size(cr, 10);
    for (std::size_t i = 0; i < n; ++i) {
        const CellPlace &place = places[i];
        const double side = place.width;
        // The reference takes the left half, the passes share the right.
        const double half = std::floor(side / 2);
        SetColour(cr, &reference[3 * i]);
        cairo_rectangle(cr, place.x, place.y, half, kCell);
        cairo_fill(cr);
        // The maximum with 1 avoids a division by zero when there are no passes; the right half
        // then keeps the grey background.
        const double slice = (side - half) / static_cast<double>(std::max<std::size_t>(passes.size(), 1));
        double worst = 0;
        std::string figures;
        for (std::size_t p = 0; p < passes.size(); ++p) {
            // Neighbouring slices round the same product, so they meet without gap or overlap: 13
            // pixels for two passes split at 6 into widths of 6 and 7.
            const double from = std::floor(double(p) * slice), to = std::floor(double(p + 1) * slice);
            SetColour(cr, &corrected[p][3 * i]);
            cairo_rectangle(cr, place.x + half + from, place.y, to - from, kCell);
            cairo_fill(cr);
            // The largest error over all passes sets the colour of name and figures alike: 1.20
            // with 3.40 prints both in red.
            worst = std::max(worst, passes[p].errors[i]);
            figures += (p == 0 ? "" : " ") + Error(passes[p].errors[i]);
        }
        // Large errors stand out in red.
        if (worst >= 3.0)
            cairo_set_source_rgb(cr, 0.8, 0, 0);
        else
            cairo_set_source_rgb(cr, 0, 0, 0);
        // The baselines at 11 and 23 pixels below the square keep both lines within kLabel.
        cairo_move_to(cr, place.x, place.y + kCell + 11);
        cairo_show_text(cr, plot::DrawableText(patches[i].name).c_str());
        cairo_move_to(cr, place.x, place.y + kCell + 23);
        cairo_show_text(cr, figures.c_str());
    }
    // A cairo context keeps its first error and ignores later drawing, so one check after the loop
    // covers every call above. It has to be read before the context is destroyed.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    bool ok = status == CAIRO_STATUS_SUCCESS;
    if (!ok)
        error = path + ": the plot could not be drawn (" + cairo_status_to_string(status) + ")";
    // Skipped after a drawing error, which also keeps the message set above. The surface is
    // released below on either outcome.
    ok = ok && plot::WritePng(surface, path, error);
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace tintara::fit
