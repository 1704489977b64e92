// Patch values from the scan of a chart: each cell of the layout is mapped
// into the quadrilateral of the patch field, and the central part of the
// cell (clear of the borders and of a grid placed a little off) gives a
// robust mean of its pixels.
#include "measure/Measurements.h"

#include "imageio/ImageIO.h"
#include "measure/PatchNames.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace tintara::measure {

namespace {

// Pixels farther than this many robust standard deviations from the median,
// in any channel, are dust or scratches, left out of the mean.
constexpr double kOutlierSigmas = 5.0;
// And never closer than this (0 to 1 scale): on clean 8-bit data the robust
// deviation can be a fraction of a code.
constexpr double kOutlierFloor = 0.02;
// A cell is named when more of its pixels than this were left out...
constexpr double kFlagOutliers = 0.01;
// (more than this, and the middle holds two colours: a misplaced grid)...
constexpr double kFlagMixed = 0.25;
// ...or its spread is this many times the chart's typical spread, and above
// kFlagSpreadFloor.
constexpr double kFlagSpreadFactor = 4.0;
// On a chart with a typical spread of 0.001 four times that is only 0.004, so this floor, about
// 2.5 codes of 8 bits, decides instead.
constexpr double kFlagSpreadFloor = 0.01;
// The central part of a cell must be at least this many pixels across.
constexpr double kMinimumCentre = 2.0;
// What the image overload says to the file overload when it was given no
// pixels: the layout and references were fine.
constexpr const char *kNoImage = "no image";

struct Point {
    double x, y;
};

// Takes a position in the unit square of the patch field to one in image pixels.
Point Map(const Corners &c, double u, double v) {
    Point p;
    MapIntoCorners(c, u, v, p.x, p.y);
    return p;
}

double Distance(Point p, Point q) { return std::hypot(p.x - q.x, p.y - q.y); }

// A layout cell in the unit square of the field. The reference points into the caller's list and
// stays null for a cell without a name, which is then not measured.
struct Cell {
    std::string layoutName;
    double u0, u1, v0, v1;
    const Patch *reference = nullptr;
};

struct CellStatistics {
    double mean[3] = {};
    double spread = 0.0;         // largest robust standard deviation of a channel
    double outlierFraction = 0.0; // pixels left out of the mean
};

// Reorders the caller's values and needs at least one of them.
double Median(std::vector<double> &values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(middle), values.end());
    double median = values[middle];
    if (values.size() % 2 == 0) {
        // After nth_element nothing before the middle is larger than it, so the largest of that
        // part is the other middle value: 4, 1, 3, 2 gives 3 and 2, hence 2.5.
        const double below = *std::max_element(values.begin(), values.begin() + std::ptrdiff_t(middle));
        median = (median + below) / 2.0;
    }
    return median;
}

// Reads pixels as 0..1 values straight from the image, which it refers to and does not copy, so
// the image must outlive it.
class ScanPixels {
public:
    explicit ScanPixels(const imageio::Image &image) : m_image(image) {
        m_scale = image.info.bitsPerSample == 16 ? 1.0 / 65535.0 : 1.0 / 255.0;
    }
    void Get(std::uint32_t x, std::uint32_t y, double rgb[3]) const {
        // Steps over whole pixels but reads only the first three channels, so further ones are
        // ignored and an image must have at least three.
        const std::size_t offset = std::size_t(y) * m_image.info.RowBytes() +
                                   std::size_t(x) * m_image.info.channels * m_image.info.BytesPerSample();
        const std::uint8_t *p = m_image.pixels.data() + offset;
        for (int c = 0; c < 3; ++c) {
            if (m_image.info.bitsPerSample == 16) {
                std::uint16_t v;
                // Copied bytewise because p need not be aligned for a 16-bit read.
                std::memcpy(&v, p + 2 * c, 2);
                rgb[c] = v * m_scale;
            } else {
                rgb[c] = p[c] * m_scale;
            }
        }
    }

private:
    const imageio::Image &m_image;
    double m_scale;
};

// Finds each channel's median and robust spread, drops the pixels that stand far off, and averages
// the rest. samples must not be empty, and width and height must not be zero.
CellStatistics Measure(const ScanPixels &pixels, const std::vector<Point> &samples, std::uint32_t width,
                       std::uint32_t height) {
    std::vector<double> channel[3];
    for (const Point &s : samples) {
        // A sample on the far edge, at x = width, would floor to a pixel beyond the row, so it is
        // brought back to the last one.
        const auto x = std::uint32_t(std::min(std::max(std::floor(s.x), 0.0), double(width - 1)));
        const auto y = std::uint32_t(std::min(std::max(std::floor(s.y), 0.0), double(height - 1)));
        double rgb[3];
        pixels.Get(x, y, rgb);
        for (int c = 0; c < 3; ++c)
            channel[c].push_back(rgb[c]);
    }
    double median[3], limit[3];
    CellStatistics stats;
    for (int c = 0; c < 3; ++c) {
        // A copy, because Median reorders its input while channel[c][i] must go on belonging to
        // sample i for the loop further down.
        std::vector<double> work = channel[c];
        median[c] = Median(work);
        for (double &v : work)
            v = std::fabs(v - median[c]);
        // work now holds the distances from the median; their own median times 1.4826 equals the
        // standard deviation for normally distributed noise, and a few specks hardly move it.
        const double sigma = 1.4826 * Median(work);
        stats.spread = std::max(stats.spread, sigma);
        // A sigma of 0.001 would give 0.005, so the floor of 0.02 applies; above a sigma of 0.004
        // the five sigmas take over.
        limit[c] = std::max(kOutlierSigmas * sigma, kOutlierFloor);
    }
    double sum[3] = {};
    std::size_t kept = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        bool inside = true;
        // One channel out of range drops the whole pixel, so the three means come from the same
        // pixels.
        for (int c = 0; c < 3; ++c)
            inside = inside && std::fabs(channel[c][i] - median[c]) <= limit[c];
        if (!inside)
            continue;
        for (int c = 0; c < 3; ++c)
            sum[c] += channel[c][i];
        ++kept;
    }
    stats.outlierFraction = 1.0 - double(kept) / double(samples.size());
    // The three medians may come from different pixels, so it can happen that no pixel is near all
    // of them; the medians then stand in for the mean.
    for (int c = 0; c < 3; ++c)
        stats.mean[c] = kept > 0 ? sum[c] / double(kept) : median[c];
    return stats;
}

// Pixel positions and sizes for messages: "12.5", not "12.500000".
std::string Number(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string Percent(double fraction) {
    return std::to_string(int(std::lround(fraction * 100.0))) + " %";
}

} // namespace

std::vector<SampledArea> SampledAreas(const ChartLayout &layout) {
    std::vector<SampledArea> areas;
    // Must follow the same rule as MeasureChartImage, or the areas shown would not be those
    // measured. Sampling 0.5 gives a margin of 0.25, so a box from 0 to 0.2 is sampled from 0.05
    // to 0.15.
    const double margin = (1.0 - layout.sampled) / 2.0;
    for (const ChartBox &box : LayoutBoxes(layout)) {
        const double du = box.u1 - box.u0, dv = box.v1 - box.v0;
        areas.push_back({box.name, box.u0 + margin * du, box.u1 - margin * du, box.v0 + margin * dv,
                         box.v1 - margin * dv});
    }
    return areas;
}

// Runs the measurement on an empty image and takes the refusal for want of pixels as success,
// since that comes only after the layout and reference checks. Go by the return value: on success
// error holds that refusal's text.
bool CheckChartReferences(const ChartLayout &layout, const std::vector<Patch> &references, std::string &error) {
    ChartResult result;
    // Given no pixels, the measurement stops after these checks.
    return !MeasureChartImage(imageio::Image(), "", layout, nullptr, references, result, error) && error == kNoImage;
}

bool MeasureChartScan(const std::string &path, const ChartLayout &layout, const Corners *corners,
                      const std::vector<Patch> &references, ChartResult &result, std::string &error) {
    result = ChartResult();
    // The layout and references are checked before the image is read.
    if (!CheckChartReferences(layout, references, error))
        return false;
    imageio::Image image;
    if (!imageio::ReadImage(path, image, error))
        return false;
    return MeasureChartImage(image, path, layout, corners, references, result, error);
}

// Works in stages: check the layout, pair cells with references, check the image and corners,
// measure each paired cell, then flag the doubtful ones by comparing them with the chart as a
// whole. On failure result may be partly filled.
bool MeasureChartImage(const imageio::Image &image, const std::string &path, const ChartLayout &layout,
                       const Corners *corners, const std::vector<Patch> &references, ChartResult &result,
                       std::string &error) {
    result = ChartResult();
    // Boxes carry their own names and places, so only a layout of grid and strips has counts that
    // must agree.
    if (layout.boxes.empty()) {
        if (layout.CellCount() == 0 || layout.names.size() != std::size_t(layout.columns) * layout.rows) {
            error = "the chart layout has no cells, or not one name for each";
            return false;
        }
        for (const ChartStrip &strip : layout.strips)
            if (strip.cells == 0 || strip.names.size() != strip.cells) {
                error = "a strip of the chart layout has no cells, or not one name for each";
                return false;
            }
    }
    // Negated so that NaN is refused along with zero, negative values and values above 1.
    if (!(layout.sampled > 0.0 && layout.sampled <= 1.0)) {
        error = "the chart layout samples no part of its cells";
        return false;
    }
    const double margin = (1.0 - layout.sampled) / 2.0;

    // The cells in the unit square of the patch field, in the layout's order.
    std::vector<Cell> cells;
    for (const ChartBox &box : LayoutBoxes(layout))
        cells.push_back({box.name, box.u0, box.u1, box.v0, box.v1, nullptr});

    // References named 1..N go by position; others by name.
    bool numbered = !references.empty();
    // A single name that is not a number turns the whole list over to matching by name.
    for (const Patch &reference : references)
        numbered = numbered && IsPatchNumber(reference.name);
    std::map<std::string, const Patch *> byName;
    std::map<std::string, bool> repeated;
    for (const Patch &reference : references) {
        const std::string key = NormalisePatchName(reference.name);
        // The first entry of a name is kept and the repeat only noted. It becomes an error when a
        // cell asks for that name, so a repeat the chart does not use does no harm.
        if (!byName.emplace(key, &reference).second)
            repeated[key] = true;
    }
    std::vector<std::string> missing;
    std::size_t named = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        Cell &cell = cells[i];
        if (cell.layoutName.empty())
            continue;
        ++named;
        // The number is the cell's place in the layout and counts unnamed cells too, so a blank
        // cell uses up its number.
        const std::string key = numbered ? std::to_string(i + 1) : NormalisePatchName(cell.layoutName);
        const auto found = byName.find(key);
        if (found == byName.end()) {
            // The search goes on after a miss, so that the message can give the total and the
            // first few names.
            missing.push_back(numbered ? cell.layoutName + " (number " + key + ")" : cell.layoutName);
            continue;
        }
        if (repeated.count(key)) {
            error = "the reference names patch " + found->second->name + " more than once";
            return false;
        }
        cell.reference = found->second;
    }
    // A set, because cells of the same name share one reference, which must count once among those
    // used.
    std::set<const Patch *> used;
    for (const Cell &cell : cells)
        if (cell.reference)
            used.insert(cell.reference);
    result.referenceCount = references.size();
    result.referencesUnused = references.size() - used.size();
    result.cellCount = cells.size();
    result.cellsWithoutReference = cells.size() - named;
    if (named == 0) {
        error = "the chart layout names no cells";
        return false;
    }
    if (!missing.empty()) {
        error = std::to_string(missing.size()) + " of the chart's " + std::to_string(named) +
                " patches have no reference of that name";
        for (std::size_t i = 0; i < missing.size() && i < 5; ++i)
            error += (i == 0 ? ": " : ", ") + missing[i];
        if (missing.size() > 5)
            error += ", ...";
        if (!references.empty())
            error += " (the reference names patches such as " + references.front().name + ")";
        return false;
    }

    // Everything above needs no pixels, and CheckChartReferences depends on that: a check of
    // layout or references placed below this point would be missed by it.
    if (image.info.width == 0 || image.info.height == 0) {
        error = kNoImage;
        return false;
    }
    const std::uint32_t width = image.info.width, height = image.info.height;
    result.bitsPerSample = image.info.bitsPerSample;
    Corners field;
    if (corners) {
        field = *corners;
    } else {
        // Without corners the whole image is the patch field, listed as x, y pairs from the top
        // left by way of the top right.
        const double whole[8] = {0, 0, double(width), 0, double(width), double(height), 0, double(height)};
        for (int i = 0; i < 4; ++i) {
            field.x[i] = whole[2 * i];
            field.y[i] = whole[2 * i + 1];
        }
    }
    // Corners are positions on the pixel grid's edges, so width and height themselves are allowed;
    // the negation refuses NaN.
    for (int i = 0; i < 4; ++i)
        if (!(field.x[i] >= 0.0 && field.x[i] <= width && field.y[i] >= 0.0 && field.y[i] <= height)) {
            error = path + ": the chart's corner " + std::to_string(i + 1) + " (" + Number(field.x[i]) +
                    ", " + Number(field.y[i]) + ") lies outside the image (" + std::to_string(width) +
                    " x " + std::to_string(height) + ")";
            return false;
        }
    if (!CornersConvex(field)) {
        error = path + ": the chart's corners do not make a convex quadrilateral (top left, top right, bottom "
                       "right, bottom left)";
        return false;
    }

    const ScanPixels pixels(image);
    std::vector<CellStatistics> statistics;
    // Runs parallel to statistics and points into cells, which must not grow or be reordered from
    // here on.
    std::vector<const Cell *> measured;
    for (const Cell &cell : cells) {
        if (!cell.reference)
            continue;
        const double du = cell.u1 - cell.u0, dv = cell.v1 - cell.v0;
        const double u0 = cell.u0 + margin * du, u1 = cell.u1 - margin * du;
        const double v0 = cell.v0 + margin * dv, v1 = cell.v1 - margin * dv;
        // Size of the central part in pixels, its widest across each way.
        const double across = std::max(Distance(Map(field, u0, v0), Map(field, u1, v0)),
                                       Distance(Map(field, u0, v1), Map(field, u1, v1)));
        const double down = std::max(Distance(Map(field, u0, v0), Map(field, u0, v1)),
                                     Distance(Map(field, u1, v0), Map(field, u1, v1)));
        if (across < kMinimumCentre || down < kMinimumCentre) {
            error = path + ": the cells are too small to measure (the middle of " + cell.layoutName + " is " +
                    Number(across) + " x " + Number(down) + " pixels)";
            return false;
        }
        // About one sample per pixel: a centre 12.3 pixels across gets 13 columns. Each sample
        // sits in the middle of its step, so none falls on the border of the area.
        const auto nx = unsigned(std::ceil(across)), ny = unsigned(std::ceil(down));
        std::vector<Point> samples;
        samples.reserve(std::size_t(nx) * ny);
        for (unsigned j = 0; j < ny; ++j)
            for (unsigned i = 0; i < nx; ++i)
                samples.push_back(Map(field, u0 + (u1 - u0) * (i + 0.5) / nx, v0 + (v1 - v0) * (j + 0.5) / ny));
        statistics.push_back(Measure(pixels, samples, width, height));
        measured.push_back(&cell);
    }

    std::vector<double> spreads;
    for (const CellStatistics &s : statistics)
        spreads.push_back(s.spread);
    // There is at least one spread, since named is above zero and each named cell was matched and
    // measured. Median reorders spreads, so the loop below reads statistics instead.
    const double typical = Median(spreads);
    // A noisy scan raises the limit for all its cells: a typical spread of 0.004 allows 0.016,
    // while 0.001 falls back on the floor of 0.01.
    const double spreadLimit = std::max(kFlagSpreadFactor * typical, kFlagSpreadFloor);
    for (std::size_t i = 0; i < measured.size(); ++i) {
        const CellStatistics &s = statistics[i];
        // A copy of the reference, so the patch keeps the name and the other values given there;
        // colour, spread and source are replaced by what was measured.
        Patch patch = *measured[i]->reference;
        for (int c = 0; c < 3; ++c)
            patch.rgb[c] = s.mean[c];
        patch.spread = s.spread;
        patch.source = path;
        // Tested from the most serious down, so a cell gets one flag at most: 30 % left out is
        // Mixed and not Outliers as well. The three flag lists grow together and share an index.
        if (s.outlierFraction > kFlagMixed) {
            result.flagged.push_back(patch.name);
            result.flagReasons.push_back(Percent(s.outlierFraction) +
                                         " of its pixels stand apart: does the grid lie on the patches?");
            result.flagKinds.push_back(FlagKind::Mixed);
        } else if (s.outlierFraction > kFlagOutliers) {
            result.flagged.push_back(patch.name);
            result.flagReasons.push_back(Percent(s.outlierFraction) +
                                         " of its pixels stand apart (dust or a scratch?)");
            result.flagKinds.push_back(FlagKind::Outliers);
        } else if (s.spread > spreadLimit) {
            result.flagged.push_back(patch.name);
            result.flagReasons.push_back("its pixels vary widely (spread " + Number(s.spread) +
                                         "): does the grid lie on the patches?");
            result.flagKinds.push_back(FlagKind::Spread);
        }
        // Flagged patches are kept with their measured values; the flag is only a warning.
        result.patches.push_back(patch);
    }
    return true;
}

} // namespace tintara::measure
