// The charts a scan can hold and the corners of their patch field.
#include "measure/Measurements.h"

#include "measure/ChartFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace tintara::measure {

namespace {

// A, B, .., Z, AA, AB, .. as spreadsheets count.
std::string RowLetters(unsigned row) {
    // Each pass puts the next letter in front, so the last letter is found first.
    std::string name;
    // The digits run from 1 to 26 with no zero, hence the n - 1 before both the remainder and the
    // division: row 25 (n = 26) gives Z and stops, row 26 (n = 27) gives A, leaves n = 1 and gives
    // a second A, so AA.
    for (unsigned n = row + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
}

// Names go in row by row, so cell (r, c) has its name at r * columns + c; the rest of the document
// relies on that order. Strips are cleared here, so a caller that wants one must add it after this
// call. Boxes and aspect are left as they were.
void LetteredGrid(unsigned columns, unsigned rows, ChartLayout &layout) {
    layout.columns = columns;
    layout.rows = rows;
    layout.names.clear();
    layout.strips.clear();
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c)
            layout.names.push_back(RowLetters(r) + std::to_string(c + 1));
}

// Takes the whole of [begin, end) as a plain decimal count: empty text, a sign, trailing
// characters and a number too large for unsigned all fail. After trailing characters value is
// already set, so it counts only when true is returned.
bool ParseCount(const char *begin, const char *end, unsigned &value) {
    if (begin == end || *begin < '0' || *begin > '9')
        return false;
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// Names are built for each cell at once, so this bounds a typed grid to a million of them.
constexpr unsigned kMaxGridSide = 1000;

// A patch of w x h chart units at (x, y).
struct UnitBox {
    std::string name;
    double x, y, w, h;
};

// The boxes in the unit square of the rectangle that holds them all.
void PlaceBoxes(const std::vector<UnitBox> &units, ChartLayout &layout) {
    // The extent starts from the first box, so units must not be empty, and it must come out wider
    // and taller than zero, as both differences are divisors below.
    double x0 = units.front().x, x1 = x0, y0 = units.front().y, y1 = y0;
    for (const UnitBox &b : units) {
        x0 = std::min(x0, b.x);
        y0 = std::min(y0, b.y);
        x1 = std::max(x1, b.x + b.w);
        y1 = std::max(y1, b.y + b.h);
    }
    layout.boxes.clear();
    for (const UnitBox &b : units)
        layout.boxes.push_back({b.name, (b.x - x0) / (x1 - x0), (b.x + b.w - x0) / (x1 - x0), (b.y - y0) / (y1 - y0),
                                (b.y + b.h - y0) / (y1 - y0)});
    // The boxes are scaled to 0..1 separately each way and lose the field's proportions; aspect
    // (width over height) keeps them.
    layout.aspect = (x1 - x0) / (y1 - y0);
}

// The ColorChecker 24 in the units of its maker's drawing (millimetres
// and a half): 46-unit patches on a 52.5-unit pitch, the gaps and the card
// round them black.
void ColorChecker(ChartLayout &layout) {
    LetteredGrid(6, 4, layout);
    std::vector<UnitBox> units;
    // The outer offsets drop out in PlaceBoxes: the field spans 12 to 320.5 across and 11.5 to 215
    // down, so aspect is 308.5 / 203.5, about 1.52, and A1 ends at u = 46 / 308.5, about 0.149.
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 6; ++c)
            units.push_back({layout.names[r * 6 + c], 12.0 + 52.5 * c, 11.5 + 52.5 * r, 46.0, 46.0});
    PlaceBoxes(units, layout);
    layout.description = "ColorChecker 24";
}

// The IT8.7/1 (transparency) and IT8.7/2 (print) target: rows A..L of 22
// touching patches of 25.625 units, and one row below them the grey scale
// of 24 steps, two rows tall, from the chart's left edge to its right, a
// patch wider than the field on each side.
void It8(ChartLayout &layout) {
    LetteredGrid(22, 12, layout);
    // The strip is recorded for its names and count; its place comes from the boxes below, which
    // take precedence over strips in CellCount and LayoutBoxes.
    ChartStrip grey;
    grey.cells = 24;
    for (unsigned i = 0; i < 24; ++i)
        grey.names.push_back("GS" + std::to_string(i));
    layout.strips.push_back(grey);
    const double pitch = 25.625;
    std::vector<UnitBox> units;
    for (unsigned r = 0; r < 12; ++r)
        for (unsigned c = 0; c < 22; ++c)
            units.push_back({layout.names[r * 22 + c], 26.625 + pitch * c, 26.625 + pitch * r, pitch, pitch});
    // The strip sets the field's width, 24 * 25.625 = 615 units, while the field starts at the top
    // of row A. A1 therefore begins at u = 26.625 / 615, about 0.043, and v = 0. The greys follow
    // the lettered patches, the same order LayoutBoxes gives a layout without boxes.
    for (unsigned i = 0; i < 24; ++i)
        units.push_back({grey.names[i], pitch * i, 358.75, pitch, 2 * pitch});
    PlaceBoxes(units, layout);
    layout.description = "IT8.7";
}

} // namespace

// Explicit boxes outrank the grid and its strips, as in LayoutBoxes, so the two agree on the
// number of cells.
std::size_t ChartLayout::CellCount() const {
    if (!boxes.empty())
        return boxes.size();
    std::size_t count = std::size_t(columns) * rows;
    for (const ChartStrip &strip : strips)
        count += strip.cells;
    return count;
}

// Gives the cells in the order that references and colours are matched by: grid rows first, then
// strips. A layout without boxes is divided evenly, with touching cells.
std::vector<ChartBox> LayoutBoxes(const ChartLayout &layout) {
    if (!layout.boxes.empty())
        return layout.boxes;
    std::vector<ChartBox> boxes;
    // Each strip takes the height of one grid row: 12 rows and one strip give 1/13 each.
    const double rowHeight = 1.0 / double(layout.rows + layout.strips.size());
    // A cell past the end of names gets an empty name instead of reading beyond the list.
    for (unsigned r = 0; r < layout.rows; ++r)
        for (unsigned c = 0; c < layout.columns; ++c)
            boxes.push_back({std::size_t(r) * layout.columns + c < layout.names.size()
                                 ? layout.names[std::size_t(r) * layout.columns + c]
                                 : std::string(),
                             double(c) / layout.columns, double(c + 1) / layout.columns, r * rowHeight,
                             (r + 1) * rowHeight});
    // A strip divides the full width by its own count, so its cells need not line up with the
    // columns above.
    for (std::size_t s = 0; s < layout.strips.size(); ++s) {
        const ChartStrip &strip = layout.strips[s];
        const double top = double(layout.rows + s) * rowHeight;
        for (unsigned c = 0; c < strip.cells; ++c)
            boxes.push_back({c < strip.names.size() ? strip.names[c] : std::string(), double(c) / strip.cells,
                             double(c + 1) / strip.cells, top, top + rowHeight});
    }
    return boxes;
}

bool ParseChartLayout(const std::string &text, ChartLayout &layout, std::string &error) {
    // Reset first, so nothing of an earlier layout survives, whichever branch is taken.
    layout = ChartLayout();
    if (text == "colorchecker24") {
        ColorChecker(layout);
        return true;
    }
    if (text == "it8") {
        It8(layout);
        return true;
    }
    // Tested before the grid form, so text accepted as a chart file name goes to the file reader,
    // whose verdict and message are final.
    if (IsChartFileName(text))
        return ReadChartFile(ChartFilePath(text), layout, error);
    const std::string prefix = "grid:";
    if (text.compare(0, prefix.size(), prefix) == 0) {
        const std::string size = text.substr(prefix.size());
        // Splits at the first x; in 6x4x2 the rows would be "4x2", which ParseCount refuses.
        const std::size_t x = size.find('x');
        unsigned columns = 0, rows = 0;
        if (x == std::string::npos || !ParseCount(size.data(), size.data() + x, columns) ||
            !ParseCount(size.data() + x + 1, size.data() + size.size(), rows)) {
            error = "chart layout \"" + text + "\": a grid is written grid:COLSxROWS, as in grid:6x4";
            return false;
        }
        if (columns == 0 || rows == 0 || columns > kMaxGridSide || rows > kMaxGridSide) {
            error = "chart layout \"" + text + "\": columns and rows must be 1 to " + std::to_string(kMaxGridSide);
            return false;
        }
        LetteredGrid(columns, rows, layout);
        return true;
    }
    error = "unknown chart layout \"" + text + "\" (colorchecker24, it8, grid:COLSxROWS, auto, a .cht file or " +
            "the name of an installed one)";
    return false;
}

// Reads the corners as unmirrored, so they must run clockwise in the image.
bool ParseCorners(const std::string &text, Corners &corners, std::string &error) {
    return ParseCorners(text, false, corners, error);
}

bool CornersConvex(const Corners &corners) {
    // Going round top left, top right, bottom right, bottom left turns the
    // same way at every corner (clockwise in image coordinates, y down; the
    // other way for a mirrored chart).
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4, k = (i + 2) % 4;
        // The cross product of two successive sides. For (0,0), (10,0), (10,5), (0,5) the first is
        // 10 * 5 - 0 * 0 = 50, a clockwise turn with y down.
        const double cross = (corners.x[j] - corners.x[i]) * (corners.y[k] - corners.y[j]) -
                             (corners.y[j] - corners.y[i]) * (corners.x[k] - corners.x[j]);
        // Written as a negation so that NaN fails too; zero fails as well, which refuses repeated
        // corners and three in a line.
        if (!(corners.mirrored ? cross < 0.0 : cross > 0.0))
            return false;
    }
    return true;
}

// Bilinear blend of the corners: (0, 0) gives the top left, (1, 1) the bottom right and (0.5, 0.5)
// the mean of all four. Equal steps of u stay equal along a side; there is no perspective.
void MapIntoCorners(const Corners &c, double u, double v, double &x, double &y) {
    const double a = (1 - u) * (1 - v), b = u * (1 - v), d = u * v, e = (1 - u) * v;
    x = a * c.x[0] + b * c.x[1] + d * c.x[2] + e * c.x[3];
    y = a * c.y[0] + b * c.y[1] + d * c.y[2] + e * c.y[3];
}

std::string CornersText(const Corners &corners) {
    std::string text;
    for (int i = 0; i < 8; ++i) {
        // Even i takes an x and odd i a y, the order ParseCorners reads; values are rounded to
        // hundredths of a pixel.
        const double value = std::round((i % 2 == 0 ? corners.x[i / 2] : corners.y[i / 2]) * 100.0) / 100.0;
        char buffer[32];
        // A small negative such as -0.001 rounds to minus zero, which would be written "-0"; the
        // comparison turns it into plain zero.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value == 0.0 ? 0.0 : value,
                                          std::chars_format::general, 12);
        text += (i ? "," : "") + std::string(buffer, result.ptr);
    }
    return text;
}

bool ParseCorners(const std::string &text, bool mirrored, Corners &corners, std::string &error) {
    const std::string what = "corners \"" + text + "\": ";
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    // Blanks beside the commas are how people write lists ("20, 20, ..."); a
    // blank at either end of the whole list is a quoting slip, refused.
    if (!text.empty() && (isBlank(text.front()) || isBlank(text.back()))) {
        error = what + "blanks before the first or after the last number";
        return false;
    }
    std::vector<std::string> pieces;
    // Each comma ends a piece, even an empty one, so a trailing comma counts as one more number
    // and is reported. Empty text gives a single empty piece, which is why the message below
    // treats it apart.
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t first = piece.find_first_not_of(" \t"), last = piece.find_last_not_of(" \t");
        pieces.push_back(first == std::string::npos ? std::string() : piece.substr(first, last - first + 1));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (pieces.size() != 8) {
        error = what + "eight numbers x0,y0,x1,y1,x2,y2,x3,y3 are needed (top left, top right, bottom right, " +
                "bottom left), " + (text.empty() ? std::string("none") : std::to_string(pieces.size())) +
                " given";
        return false;
    }
    double values[8];
    for (int i = 0; i < 8; ++i) {
        const std::string &piece = pieces[i];
        const char *begin = piece.data(), *stop = piece.data() + piece.size();
        // from_chars takes no leading plus sign, so it is stepped over here.
        if (begin < stop && *begin == '+')
            ++begin;
        // from_chars ignores the locale, so the decimal separator is a point on every machine. It
        // also reads "inf" and "nan", hence the isfinite test, which comes last because values[i]
        // is unset when parsing failed.
        const auto result = std::from_chars(begin, stop, values[i]);
        if (begin == stop || result.ec != std::errc() || result.ptr != stop || !std::isfinite(values[i])) {
            error = what + (piece.empty() ? std::string("number ") + std::to_string(i + 1) + " is missing"
                                          : "\"" + piece + "\" is not a finite number");
            return false;
        }
    }
    // Filled apart from the caller's corners, which stay unchanged if the shape is refused.
    Corners parsed;
    parsed.mirrored = mirrored;
    for (int i = 0; i < 4; ++i) {
        parsed.x[i] = values[2 * i];
        parsed.y[i] = values[2 * i + 1];
    }
    if (!CornersConvex(parsed)) {
        error = "corners \"" + text + "\": not a convex quadrilateral in the order top left, top right, " +
                "bottom right, bottom left" + (mirrored ? ", going round anticlockwise (mirrored)" : "");
        return false;
    }
    corners = parsed;
    return true;
}

} // namespace tintara::measure
