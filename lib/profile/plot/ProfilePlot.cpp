/*
 * Draws one profile as a fixed-size page, PNG or SVG. PlotProfile loads the engine, gathers the
 * profile's facts and colour space, opens a Cairo surface and hands its context to Draw, which
 * lays out the panels, the matrix and the chart. The curves come from the engine's own tables,
 * while the clamp shading is worked out again from the coefficients and control points. The
 * helpers share the Cairo context, whose colour, font, line width and dash persist between calls,
 * so what is drawn later covers what is there and inherits any setting left behind.
 */
#include "profile/plot/ProfilePlot.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "base/NumberText.h"
#include "base/Paths.h"
#include "colour/SrgbDisplay.h"
#include "EngineFace.h"
#include "imageio/AtomicOutput.h"
#include "imageio/AtomicOutput.h"
#include "measure/Measurements.h"
#include "profile/compare/EngineColours.h"
#include "profile/info/ProfileInfo.h"
#include "profile/plot/PictureFile.h"
#include "profile/plot/PictureSpace.h"

namespace tintara::plot {

namespace {

// Page size in pixels for PNG and in points for SVG. Draw places its blocks at absolute
// coordinates within it, so changing one means checking the others.
constexpr double kWidth = 1200;
constexpr double kHeight = 940;

const char *const kChannelNames[3] = {"red", "green", "blue"};
// Cairo colours, 0 to 1, in the same channel order as kChannelNames.
const double kChannelColours[3][3] = {{0.80, 0.10, 0.10}, {0.10, 0.60, 0.15}, {0.10, 0.25, 0.85}};

// Synthetic colours after the classic 24-patch chart, as 8-bit RGB: the
// scanner values the chart is corrected from.
const std::uint8_t kChartColours[24][3] = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52}};

struct Box {
    double x, y, w, h;
};

// x is the left end and y the baseline. The colour is whatever source the caller set last.
void Text(cairo_t *cr, double x, double y, const std::string &text, double size, bool bold = false) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, DrawableText(text).c_str());
}

// Ends the text at x by starting it its own advance width further left. The font must be set
// before measuring, because the extents are those of the current font, and the measured string
// must be the one drawn.
void TextRight(cairo_t *cr, double x, double y, const std::string &text, double size) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    const std::string drawable = DrawableText(text);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, drawable.c_str(), &extents);
    cairo_move_to(cr, x - extents.x_advance, y);
    cairo_show_text(cr, drawable.c_str());
}

// One 0..255 by 0..255 panel: frame, grid, diagonal; shaded input ranges
// where the curve is clamped; the table as a line; points as dots.
struct Panel {
    Box box;
    // Maps a level to a page position; 0 and 255 fall exactly on the frame's edges.
    double X(double level) const { return box.x + level / 255.0 * box.w; }
    // Cairo's y grows downwards, so the level is subtracted from the bottom edge: with box.y 95
    // and box.h 200, level 0 is at 295 and level 255 at 95.
    double Y(double level) const { return box.y + box.h - level / 255.0 * box.h; }
};

void DrawFrame(cairo_t *cr, const Panel &p, const std::string &title) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, p.box.x, p.box.y, p.box.w, p.box.h);
    cairo_fill(cr);
    cairo_set_line_width(cr, 0.5);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    // Grid lines at 64, 128 and 192, gathered in one path and stroked once.
    for (int v = 64; v < 255; v += 64) {
        cairo_move_to(cr, p.X(v), p.Y(0));
        cairo_line_to(cr, p.X(v), p.Y(255));
        cairo_move_to(cr, p.X(0), p.Y(v));
        cairo_line_to(cr, p.X(255), p.Y(v));
    }
    cairo_stroke(cr);
    const double dash[] = {3.0, 3.0};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_move_to(cr, p.X(0), p.Y(0));
    cairo_line_to(cr, p.X(255), p.Y(255));
    cairo_stroke(cr);
    // The dash stays in the context until reset; without this the frame and the curves drawn later
    // would be dashed too.
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, p.box.x, p.box.y, p.box.w, p.box.h);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    Text(cr, p.box.x, p.box.y - 6, title, 13, true);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    for (int v : {0, 128, 255}) {
        // The shifts keep the labels within the panel's width: 0 starts at the left edge, 128 is
        // moved back to sit about centred, and 255 ends near the right edge.
        Text(cr, p.X(v) - (v == 0 ? 0 : v == 255 ? 18 : 9), p.Y(0) + 13, std::to_string(v), 10);
        TextRight(cr, p.X(0) - 3, p.Y(v) + 4, std::to_string(v), 10);
    }
}

// clamped[i]: entry i came from a value outside 0..255.
void ShadeClamped(cairo_t *cr, const Panel &p, const std::vector<bool> &clamped) {
    // Translucent, so the grid drawn before it still shows through.
    cairo_set_source_rgba(cr, 0.95, 0.6, 0.1, 0.25);
    // Steps through runs of clamped entries, so neighbours become one rectangle; separate
    // translucent ones could show seams.
    for (int i = 0; i < 256;) {
        if (!clamped[static_cast<std::size_t>(i)]) {
            ++i;
            continue;
        }
        int from = i;
        while (i < 256 && clamped[static_cast<std::size_t>(i)])
            ++i;
        // The run is from to i - 1, widened by half a level on both sides and held to 0..255.
        // Entry 100 alone spans 99.5 to 100.5, which is 0.78 units in a 200 wide panel and is
        // raised to 1 so that it stays visible. Entries 0 to 9 span 0 to 9.5.
        double x0 = p.X(std::max(0.0, from - 0.5)), x1 = p.X(std::min(255.0, i - 0.5));
        cairo_rectangle(cr, x0, p.box.y, std::max(1.0, x1 - x0), p.box.h);
        cairo_fill(cr);
    }
}

// table must hold 256 entries; they are joined by straight lines from entry 0 on.
void DrawTable(cairo_t *cr, const Panel &p, const std::uint8_t *table, const double *rgb) {
    cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
    cairo_set_line_width(cr, 1.8);
    cairo_move_to(cr, p.X(0), p.Y(table[0]));
    for (int i = 1; i < 256; ++i)
        cairo_line_to(cr, p.X(i), p.Y(table[i]));
    cairo_stroke(cr);
}

// The first and last points are drawn as small white dots and those between as larger dots in the
// channel's colour. An empty list draws nothing.
void DrawPoints(cairo_t *cr, const Panel &p, const std::vector<CtrlPoint> &points, const double *rgb) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        const bool fixed = i == 0 || i + 1 == points.size();
        // Points outside 0..255 are drawn on the panel's edge rather than beyond it.
        double x = p.X(std::min(255, std::max(0, points[i].x)));
        double y = p.Y(std::min(255, std::max(0, points[i].y)));
        // cairo_arc would draw a line from an existing current point to the arc's start. The
        // stroke that ends DrawTable, and the one after each dot, empties the path, so no such
        // line appears.
        cairo_arc(cr, x, y, fixed ? 3.5 : 5.0, 0, 2 * M_PI);
        if (fixed) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
            cairo_set_line_width(cr, 1.2);
            cairo_stroke(cr);
        } else {
            cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_set_line_width(cr, 1.0);
            cairo_stroke(cr);
        }
    }
}

// Evaluates coef[0] + coef[1] x + ... + coef[5] x^5 by Horner's rule at x = i / 255, and marks the
// entries whose result leaves 0..1. With -0.1 and 1.2 as the first two coefficients and the rest
// 0, entries 0 to 21 fall below 0 and 234 to 255 rise above 1.
std::vector<bool> InputClamped(const float *coef) {
    std::vector<bool> clamped(256);
    for (int i = 0; i < 256; ++i) {
        double x = i / 255.0;
        double value = coef[5];
        for (int k = 4; k >= 0; --k)
            value = value * x + coef[k];
        // Written as a negated range test so that a NaN counts as clamped; value < 0 || value > 1
        // would miss it.
        clamped[static_cast<std::size_t>(i)] = !(value >= 0.0 && value <= 1.0);
    }
    return clamped;
}

// Rebuilds the curve from its points to get the values before clamping, which the finished table
// no longer shows. A curve that was not rebuilt, or whose points give no table, gets no shading.
std::vector<bool> CurveClamped(const info::CurveInfo &curve) {
    std::vector<bool> clamped(256, false);
    if (!curve.rebuilt)
        return clamped;
    // Filled because the call needs it; the test below reads values, and only after the call has
    // succeeded.
    std::uint8_t table[256];
    double values[256];
    if (!ToneTableFromPoints(curve.points.data(), curve.points.size(), table, values))
        return clamped;
    for (int i = 0; i < 256; ++i)
        clamped[static_cast<std::size_t>(i)] = !(values[i] >= 0.0 && values[i] <= 255.0);
    return clamped;
}

std::string Weight(float value) { return base::FormatNumber(static_cast<double>(value), 4); }

// Draws one row per term and one column per channel. Without term names only the heading appears,
// which also keeps the row height from dividing by zero.
void DrawMatrix(cairo_t *cr, const Box &box, const info::ProfileInfo &info) {
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    std::vector<std::string> names = TermNames(info.terms);
    Text(cr, box.x, box.y - 6, "matrix: weight of each term (T = " + std::to_string(info.terms) + ")", 13, true);
    if (names.empty())
        return;
    // Rows are 18 high up to 24 terms in the 455 high box, then shrink to fit: 35 terms give 435 /
    // 35 = 12.4, and the font follows at 10.4.
    const double rowH = std::min(18.0, (box.h - 20) / static_cast<double>(names.size()));
    const double font = std::min(11.0, rowH - 2);
    const double nameW = 56, colW = (box.w - nameW) / 3;
    for (int c = 0; c < 3; ++c) {
        cairo_set_source_rgb(cr, kChannelColours[c][0], kChannelColours[c][1], kChannelColours[c][2]);
        TextRight(cr, box.x + nameW + colW * (c + 1) - 6, box.y + 12, kChannelNames[c], 11);
    }
    // The largest magnitude over the three channels, so that tints compare across columns as well
    // as rows.
    float largest = 0;
    for (float w : info.matrix)
        largest = std::max(largest, std::fabs(w));
    for (std::size_t k = 0; k < names.size(); ++k) {
        double y = box.y + 18 + rowH * static_cast<double>(k);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        Text(cr, box.x + 2, y + rowH - 4, names[k], font);
        for (int c = 0; c < 3; ++c) {
            // The matrix is stored channel by channel, info.terms weights for each.
            float w = info.matrix[static_cast<std::size_t>(c * info.terms) + k];
            // A matrix of zeros has no largest weight to divide by; its cells stay white.
            double strength = largest > 0 ? std::min(1.0, std::fabs(w) / static_cast<double>(largest)) : 0;
            // The square root lifts small weights into sight: one at 4% of the largest gets
            // strength 0.2, not 0.04. Positive weights tint red, negative ones blue.
            strength = std::sqrt(strength);
            if (w >= 0)
                cairo_set_source_rgb(cr, 1, 1 - 0.55 * strength, 1 - 0.55 * strength);
            else
                cairo_set_source_rgb(cr, 1 - 0.55 * strength, 1 - 0.55 * strength, 1);
            double x = box.x + nameW + colW * c;
            cairo_rectangle(cr, x + 1, y + 1, colW - 2, rowH - 2);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
            TextRight(cr, x + colW - 6, y + rowH - 4, Weight(w), font);
        }
    }
}

// The chart as the 24-patch chart is laid out: scan values drawn as they
// are (upper left of each patch), the engine's result converted from the
// profile's space to sRGB (lower right).
void DrawChart(cairo_t *cr, const Box &box, Engine &engine, const PictureSpace &space) {
    measure::ChartLayout layout;
    std::string ignored;
    measure::ParseChartLayout("colorchecker24", layout, ignored);
    std::vector<std::uint8_t> after;
    for (const auto &patch : kChartColours)
        after.insert(after.end(), std::begin(patch), std::end(patch));
    // Corrects the 24 packed RGB colours in place. If the engine is not ready they stay as they
    // are, and the lower halves then show just the colour conversion.
    if (engine.Ready())
        engine.CorrectLines8(after.data(), 1, 24, after.size(), false);
    std::vector<std::uint8_t> shown(after.size());
    colour::SrgbDisplay(space.space).Rgb8(after.data(), shown.data(), 24);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    Text(cr, box.x - 6, box.y - 30,
         "synthetic chart, the same for every profile (no scanner's values): as they are, upper left; "
         "corrected by the 8-bit pass, lower right",
         13, true);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    Text(cr, box.x - 6, box.y - 14, "corrected colours converted from " + space.caption + ", to sRGB (Little CMS, relative colorimetric)", 11);
    const int columns = static_cast<int>(layout.columns), rows = static_cast<int>(layout.rows);
    // The gaps are taken off before dividing: 6 columns by 4 rows in a 1110 by 284 box give
    // patches of 180 by 66.5.
    const double gap = 6, w = (box.w - (columns - 1) * gap) / columns, h = (box.h - (rows - 1) * gap) / rows;
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
    // A dark backing that shows through the gaps and as a border around the patches.
    cairo_rectangle(cr, box.x - gap, box.y - gap + 2, box.w + 2 * gap, box.h + 2 * gap - 2);
    cairo_fill(cr);
    // Goes row by row; the limit of 24 keeps the index inside kChartColours and shown whatever the
    // layout says.
    for (int i = 0; i < columns * rows && i < 24; ++i) {
        double x = box.x + (i % columns) * (w + gap), y = box.y + (i / columns) * (h + gap);
        const std::uint8_t *in = kChartColours[i];
        const std::uint8_t *out = &shown[static_cast<std::size_t>(3 * i)];
        cairo_set_source_rgb(cr, in[0] / 255.0, in[1] / 255.0, in[2] / 255.0);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, out[0] / 255.0, out[1] / 255.0, out[2] / 255.0);
        // The whole patch already has the scan colour; this triangle of top right, bottom right
        // and bottom left corners covers half of it with the corrected one.
        cairo_move_to(cr, x + w, y);
        cairo_line_to(cr, x + w, y + h);
        cairo_line_to(cr, x, y + h);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

// Paints the background first, since cairo_paint covers the whole page, then the heading, the
// legend, the panels, the matrix and the chart.
void Draw(cairo_t *cr, const std::string &title, const info::ProfileInfo &info, Engine &engine,
          const PictureSpace &space) {
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
    std::string model = ModelName(info.terms);
    Text(cr, 24, 32, title, 18, true);
    Text(cr, 24, 52,
         "N = " + std::to_string(info.entries) + ", T = " + std::to_string(info.terms) +
             (model.empty() ? "" : ": " + model) + "; space " + space.caption,
         12);
    cairo_set_source_rgba(cr, 0.95, 0.6, 0.1, 0.45);
    cairo_rectangle(cr, 760, 42, 14, 10);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    Text(cr, 780, 52, "shaded: the curve leaves 0..255 and the table clamps", 11);

    // Panels start at x = 60, 310 and 560, so the last ends at 760, left of the matrix at 800. The
    // tone row ends at 550, above the chart.
    const double panel = 200, left = 60, step = 250;
    const std::uint8_t *linear[3] = {engine.InputTable(0), engine.InputTable(1), engine.InputTable(2)};
    const std::uint8_t *curves[3] = {engine.ToneTable(0), engine.ToneTable(1), engine.ToneTable(2)};
    for (int c = 0; c < 3; ++c) {
        Panel in{{left + step * c, 95, panel, panel}};
        // The order sets the layers: the frame fills the panel white, so the shading, the curve
        // and then the points must follow it.
        DrawFrame(cr, in, std::string("input table, ") + kChannelNames[c]);
        ShadeClamped(cr, in, InputClamped(info.coef[c]));
        DrawTable(cr, in, linear[c], kChannelColours[c]);

        Panel tone{{left + step * c, 350, panel, panel}};
        const info::CurveInfo &curve = info.curves[static_cast<std::size_t>(c)];
        DrawFrame(cr, tone, std::string("tone table, ") + kChannelNames[c]);
        ShadeClamped(cr, tone, CurveClamped(curve));
        DrawTable(cr, tone, curves[c], kChannelColours[c]);
        // Points are marked where the table was rebuilt from them; otherwise a note gives the
        // reason, and the engine's table is still drawn.
        if (curve.rebuilt) {
            DrawPoints(cr, tone, curve.points, kChannelColours[c]);
        } else {
            cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
            Text(cr, tone.box.x + 8, tone.box.y + 18,
                 curve.used == 0 ? "no points: table not rebuilt" : "points share an x: not rebuilt", 11);
        }
    }
    DrawMatrix(cr, {800, 95, 370, 455}, info);
    DrawChart(cr, {60, 626, 1110, 284}, engine, space);
}

} // namespace

// The comparison ignores case because the extension arrives in lower case: "A.PNG" is accepted.
bool IsPlotFormat(const std::string &outputPath) {
    const std::string extension = base::LowerExtension(outputPath);
    return extension == "png" || extension == "svg";
}

// Checks the extension before any loading, and loads the engine before creating output, so a
// refused profile leaves no file behind. From the creation of the surface on, each path must
// destroy it before returning.
bool PlotProfile(const std::string &profilePath, const std::string &outputPath, std::string &error) {
    if (!IsPlotFormat(outputPath)) {
        error = outputPath + ": the picture must be a .png or .svg file";
        return false;
    }
    compare::ProfileEngine engine;
    if (!engine.Load(profilePath, error))
        return false;
    info::ProfileInfo info = info::ExamineProfile(profilePath);
    Engine &tables = engine.Engine();
    const std::string title = base::BaseName(profilePath);

    const PictureSpace space = SpaceOfProfile(profilePath);

    const bool svg = base::LowerExtension(outputPath) == "svg";
    // The SVG streams into a temporary file, as the PNG does, so that an
    // earlier picture is replaced only by a whole one.
    imageio::AtomicOutput svgFile;
    // Must come before the surface, which streams into this file. The PNG path leaves svgFile
    // unused, as WritePng takes the output path itself.
    if (svg && !svgFile.Create(outputPath, error))
        return false;
    cairo_surface_t *surface =
        svg ? cairo_svg_surface_create_for_stream(WriteToFile, svgFile.File(), kWidth, kHeight)
            : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(kWidth), static_cast<int>(kHeight));
    // Cairo returns an object in an error state rather than null, and drawing on it does nothing,
    // so a failed surface shows up in the status read after Draw.
    cairo_t *cr = cairo_create(surface);
    Draw(cr, title, info, tables, space);
    // A drawing that failed part way stops the context, not the surface.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (!svg) {
        // Nothing is written after a failed drawing. WritePng reports its own failure in error;
        // the message below is for the drawing's.
        const bool written = status == CAIRO_STATUS_SUCCESS && WritePng(surface, outputPath, error);
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS)
            error = outputPath + ": cannot draw the picture: " + cairo_status_to_string(status);
        return written;
    }
    // Finishing sends the rest of the SVG through WriteToFile, so it must come before the status
    // is read and the file committed; a late write error appears only then.
    cairo_surface_finish(surface);
    // Keeps the drawing's own error, if there was one, over the surface's.
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        // Gives up the temporary file, so an earlier picture at outputPath stays in place.
        svgFile.Abort();
        error = outputPath + ": cannot write the picture: " + cairo_status_to_string(status);
        return false;
    }
    // The surface is gone by now, so nothing more can be written to the file. Commit may still
    // fail, with its message in error.
    return svgFile.Commit(error);
}

} // namespace tintara::plot
