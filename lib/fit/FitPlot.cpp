#include "fit/FitPlot.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "imageio/AtomicOutput.h"

namespace tintara::fit {

namespace {

constexpr int kCell = 56;  // square side
constexpr int kLabel = 14; // room for the error below a square
constexpr int kMargin = 10;
constexpr int kTitle = 24;

void SetColour(cairo_t *cr, const double *rgb) {
    cairo_set_source_rgb(cr, std::clamp(rgb[0], 0.0, 1.0), std::clamp(rgb[1], 0.0, 1.0),
                         std::clamp(rgb[2], 0.0, 1.0));
}

// Cairo's stream writer: the plot goes through the atomic output.
cairo_status_t WriteToFile(void *file, const unsigned char *data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE *>(file)) == length ? CAIRO_STATUS_SUCCESS
                                                                               : CAIRO_STATUS_WRITE_ERROR;
}

} // namespace

bool WritePlot(const std::string &path, const std::vector<measure::Patch> &patches,
               const std::vector<double> &corrected, const std::vector<double> &errors, colour::Space space,
               const std::string &title, std::string &error) {
    const std::size_t n = patches.size();
    // The picture is shown as sRGB: both halves are converted to it.
    colour::SpaceConverter fitted(space), display(colour::Space::Srgb);
    std::vector<double> referenceLab, correctedLab(3 * n), referenceRgb(3 * n), correctedRgb(3 * n);
    for (const measure::Patch &patch : patches)
        referenceLab.insert(referenceLab.end(), patch.lab, patch.lab + 3);
    display.LabToRgb(referenceLab.data(), referenceRgb.data(), n);
    fitted.RgbToLab(corrected.data(), correctedLab.data(), n);
    display.LabToRgb(correctedLab.data(), correctedRgb.data(), n);

    const int columns =
        std::max(1, std::min(24, static_cast<int>(std::ceil(std::sqrt(1.6 * static_cast<double>(n))))));
    const int rows =
        static_cast<int>((n + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
    const int width = 2 * kMargin + columns * (kCell + 4);
    const int height = 2 * kMargin + kTitle + std::max(rows, 1) * (kCell + kLabel + 6);
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_font_size(cr, 13);
    cairo_move_to(cr, kMargin, kMargin + 14);
    cairo_show_text(cr, title.c_str());
    cairo_set_font_size(cr, 10);
    for (std::size_t i = 0; i < n; ++i) {
        const int column = static_cast<int>(i % static_cast<std::size_t>(columns));
        const int row = static_cast<int>(i / static_cast<std::size_t>(columns));
        const double x = kMargin + column * (kCell + 4), y = kMargin + kTitle + row * (kCell + kLabel + 6);
        SetColour(cr, &referenceRgb[3 * i]);
        cairo_rectangle(cr, x, y, kCell / 2.0, kCell);
        cairo_fill(cr);
        SetColour(cr, &correctedRgb[3 * i]);
        cairo_rectangle(cr, x + kCell / 2.0, y, kCell / 2.0, kCell);
        cairo_fill(cr);
        char label[64];
        std::snprintf(label, sizeof label, "%s %.2f", patches[i].name.c_str(), errors[i]);
        for (char *p = label; *p; ++p)
            if (*p == ',')
                *p = '.';
        // Large errors stand out in red.
        if (errors[i] >= 3.0)
            cairo_set_source_rgb(cr, 0.8, 0, 0);
        else
            cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, x, y + kCell + kLabel - 2);
        cairo_show_text(cr, label);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    imageio::AtomicOutput output;
    if (!output.Create(path, error)) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, WriteToFile, output.File());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = path + ": the plot could not be written (" + cairo_status_to_string(status) + ")";
        return false;
    }
    return output.Commit(error);
}

void ReleasePlotResources() {
    cairo_debug_reset_static_data();
    FcFini();
}

} // namespace tintara::fit
