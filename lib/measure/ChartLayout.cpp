// The charts a scan can hold and the corners of their patch field.
#include "measure/Measurements.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace tintara::measure {

namespace {

// A, B, .., Z, AA, AB, .. as spreadsheets count.
std::string RowLetters(unsigned row) {
    std::string name;
    // There is no zero digit, so one is taken off before each remainder and division. Row 25 gives
    // "Z"; row 26 gives n = 27, which writes "A", leaves 26 / 26 = 1 and puts another "A" in
    // front: "AA".
    for (unsigned n = row + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
}

// Names go in row by row, so cell (r, c) has its name at r * columns + c, the index the measuring
// code uses. The strips are cleared too, or a layout object reused after it8 would keep its grey
// strip.
void LetteredGrid(unsigned columns, unsigned rows, ChartLayout &layout) {
    layout.columns = columns;
    layout.rows = rows;
    layout.names.clear();
    layout.strips.clear();
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c)
            layout.names.push_back(RowLetters(r) + std::to_string(c + 1));
}

// The digits must fill the whole range: an empty range, a sign, a blank, anything after the number
// or a value too large for unsigned is refused.
bool ParseCount(const char *begin, const char *end, unsigned &value) {
    if (begin == end || *begin < '0' || *begin > '9')
        return false;
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

constexpr unsigned kMaxGridSide = 1000;

} // namespace

std::size_t ChartLayout::CellCount() const {
    // Widened before the multiplication, so the product is not cut to unsigned. For it8 the sum is
    // 22 * 12 + 24 = 288.
    std::size_t count = std::size_t(columns) * rows;
    for (const ChartStrip &strip : strips)
        count += strip.cells;
    return count;
}

bool ParseChartLayout(const std::string &text, ChartLayout &layout, std::string &error) {
    if (text == "colorchecker24") {
        LetteredGrid(6, 4, layout);
        return true;
    }
    if (text == "it8") {
        // 264 cells from A1 to L22. LetteredGrid empties the strips, so it has to run before the
        // push_back below.
        LetteredGrid(22, 12, layout);
        ChartStrip grey;
        grey.cells = 24;
        for (unsigned i = 0; i < 24; ++i)
            grey.names.push_back("GS" + std::to_string(i));
        layout.strips.push_back(grey);
        return true;
    }
    const std::string prefix = "grid:";
    if (text.compare(0, prefix.size(), prefix) == 0) {
        const std::string size = text.substr(prefix.size());
        const std::size_t x = size.find('x');
        unsigned columns = 0, rows = 0;
        // The test for npos comes first because the pointers after it are built from x. The split
        // is at the first x, so "6x4x2" hands "4x2" to the second ParseCount, which refuses it.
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
    error = "unknown chart layout \"" + text + "\" (colorchecker24, it8 or grid:COLSxROWS)";
    return false;
}

bool ParseCorners(const std::string &text, Corners &corners, std::string &error) {
    return ParseCorners(text, false, corners, error);
}

bool CornersConvex(const Corners &corners) {
    // Going round top left, top right, bottom right, bottom left turns the
    // same way at every corner (clockwise in image coordinates, y down; the
    // other way for a mirrored chart).
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4, k = (i + 2) % 4;
        // Cross product of two successive edges: for (0,0), (10,0), (10,5), (0,5) the first is 10
        // * 5 - 0 * 0 = 50. Three corners in a line give 0 and are refused.
        const double cross = (corners.x[j] - corners.x[i]) * (corners.y[k] - corners.y[j]) -
                             (corners.y[j] - corners.y[i]) * (corners.x[k] - corners.x[j]);
        // Negated so that a NaN coordinate, for which both comparisons are false, is refused too.
        if (!(corners.mirrored ? cross < 0.0 : cross > 0.0))
            return false;
    }
    return true;
}

void MapIntoCorners(const Corners &c, double u, double v, double &x, double &y) {
    // Bilinear weights, adding up to 1: u runs from corner 0 to corner 1, v from corner 0 to
    // corner 3. The middle (0.5, 0.5) takes 0.25 of each corner.
    const double a = (1 - u) * (1 - v), b = u * (1 - v), d = u * v, e = (1 - u) * v;
    x = a * c.x[0] + b * c.x[1] + d * c.x[2] + e * c.x[3];
    y = a * c.y[0] + b * c.y[1] + d * c.y[2] + e * c.y[3];
}

std::string CornersText(const Corners &corners) {
    std::string text;
    for (int i = 0; i < 8; ++i) {
        // Rounded to hundredths: 12.346 becomes 12.35. A value such as -0.001 rounds to -0.0,
        // which the comparison in the to_chars call turns into a plain 0.
        const double value = std::round((i % 2 == 0 ? corners.x[i / 2] : corners.y[i / 2]) * 100.0) / 100.0;
        char buffer[32];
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
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t first = piece.find_first_not_of(" \t"), last = piece.find_last_not_of(" \t");
        // A blank piece is kept as an empty one, so that the count stays right and the message can
        // say which number is missing: "1,,3" has three pieces.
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
        // from_chars takes a minus sign but no plus, so a plus is stepped over.
        if (begin < stop && *begin == '+')
            ++begin;
        const auto result = std::from_chars(begin, stop, values[i]);
        // from_chars reads "inf" and "nan" as numbers and stops without an error inside "12px",
        // hence the tests for a finite value and for the end of the piece.
        if (begin == stop || result.ec != std::errc() || result.ptr != stop || !std::isfinite(values[i])) {
            error = what + (piece.empty() ? std::string("number ") + std::to_string(i + 1) + " is missing"
                                          : "\"" + piece + "\" is not a finite number");
            return false;
        }
    }
    // Filled apart and copied at the end, so a refused list leaves the caller's corners as they
    // were.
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
