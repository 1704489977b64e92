// A chart is a set of boxes with straight edges and uniform colour inside.
// On a reduced copy of the scan the tilt comes from the directions of the
// edges, the copy is turned straight, and the edges are summed along each
// axis. For each way the chart could lie (four turns, mirrored or not) the
// chart's own edges, projected on each axis, are matched to those sums: every
// pair of strong sums is tried as its outer edges, both over the whole copy
// and over the bands the other axis's best matches leave. The fields whose
// edges line up best, and the same fields shifted by a patch or two, are
// measured, and the colours measured in each are compared with the
// references through a 3 x 3 plus offset least-squares map: the field and
// the way that agree clearly best are taken.
#include "measure/ChartFinder.h"

#include "base/ThreadPolicy.h"
#include "imageio/ImageIO.h"
#include "workers/ParallelFor.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

namespace tintara::measure {

namespace {

// The longest side of the reduced copy the search runs on.
constexpr double kWorkingSide = 1024.0;
// The tilt is measured on pixels whose differences to their neighbours sum
// to at least this (0 to 1 scale, over the channels): patch borders, not
// sensor noise.
constexpr double kEdgeGradient = 0.06;
// The tilt searched, either way from a quarter turn, in degrees.
constexpr double kMaximumTilt = 6.0;
// The smallest box at least this many pixels of the reduced copy along each
// axis.
constexpr double kMinimumPitch = 3.0;
// So many of the strongest edge sums are tried as the outer edges.
constexpr std::size_t kPeaksTried = 40;
// Matches of one axis kept from each profile.
constexpr std::size_t kLatticesKept = 4;
// A field's edges must stand this far above its patches' middles (0 to 1).
constexpr double kMinimumContrast = 0.25;
// The sides of a field whose chart's proportions are known may differ from
// them by this share (a scanner's two resolutions differ a little).
constexpr double kAspectTolerance = 0.08;
// Fields measured for each way the chart could lie, the best lined up...
constexpr std::size_t kFieldsMeasured = 12;
// ...and of the best few, the same shifted by one and two patches each way.
constexpr std::size_t kFieldsShifted = 3;
// The best placement's colour misfit, as a share of the references' own
// spread, beyond which the colours are not those of the chart.
constexpr double kMaximumMisfit = 0.35;
// A second way of lying on the same field within this factor of the best is
// as good: the chart's orientation is ambiguous.
constexpr double kAmbiguity = 1.5;
// Fields overlapping by this share of their union are the same field.
constexpr double kSameField = 0.7;
// Misfits within this factor of the best are colours that agree as well;
// of those, a field whose contrast is higher by this lines up clearly better.
constexpr double kSameColours = 1.15;
constexpr double kClearlyLinedUp = 0.2;

constexpr double kPi = 3.14159265358979323846;

struct Reduced {
    std::uint32_t width = 0, height = 0;
    std::uint32_t factor = 1;
    std::vector<float> rgb; // 0 to 1, three a pixel
    float At(std::uint32_t x, std::uint32_t y, int c) const {
        return rgb[(std::size_t(y) * width + x) * 3 + c];
    }
};

// Box means of factor x factor pixels (fewer at the right and bottom edges)
// of the scan's rectangle from (x0, y0), width x height pixels, a band of
// rows on each worker.
Reduced Reduce(const imageio::Image &image, std::uint32_t x0, std::uint32_t y0, std::uint32_t width,
               std::uint32_t height, std::uint32_t factor, unsigned threads) {
    const imageio::ImageInfo &info = image.info;
    Reduced r;
    r.factor = factor;
    r.width = (width + r.factor - 1) / r.factor;
    r.height = (height + r.factor - 1) / r.factor;
    r.rgb.assign(std::size_t(r.width) * r.height * 3, 0.0f);
    const double scale = info.bitsPerSample == 16 ? 1.0 / 65535.0 : 1.0 / 255.0;
    workers::ParallelFor(r.height, threads, [&](std::size_t by) {
        std::vector<double> sums(std::size_t(r.width) * 3, 0.0);
        std::vector<std::uint32_t> counts(r.width, 0u);
        const std::uint32_t y1 = y0 + std::min(height, std::uint32_t(by + 1) * r.factor);
        for (std::uint32_t y = y0 + std::uint32_t(by) * r.factor; y < y1; ++y) {
            const std::uint8_t *row = image.pixels.data() + std::size_t(y) * info.RowBytes();
            for (std::uint32_t x = x0; x < x0 + width; ++x) {
                const std::uint32_t bx = (x - x0) / r.factor;
                const std::size_t at = std::size_t(x) * info.channels;
                for (int c = 0; c < 3; ++c) {
                    double v;
                    if (info.bitsPerSample == 16) {
                        std::uint16_t s;
                        std::memcpy(&s, row + 2 * (at + std::size_t(c)), 2);
                        v = s;
                    } else {
                        v = row[at + std::size_t(c)];
                    }
                    sums[std::size_t(bx) * 3 + std::size_t(c)] += v;
                }
                ++counts[bx];
            }
        }
        for (std::uint32_t bx = 0; bx < r.width; ++bx)
            for (int c = 0; c < 3; ++c)
                r.rgb[(std::size_t(by) * r.width + bx) * 3 + std::size_t(c)] =
                    float(sums[std::size_t(bx) * 3 + std::size_t(c)] * scale / counts[bx]);
    });
    return r;
}

Reduced Reduce(const imageio::Image &image, unsigned threads) {
    const imageio::ImageInfo &info = image.info;
    const auto factor = std::max<std::uint32_t>(
        1, std::uint32_t(std::ceil(double(std::max(info.width, info.height)) / kWorkingSide)));
    return Reduce(image, 0, 0, info.width, info.height, factor, threads);
}

// Degrees, within `within` of `around`: the turn at which the copy's edges
// line up best. Each edge pixel is projected across and along
// the turned axes; lines of edges that run along an axis fall into few bins,
// so the sum of the squared bins peaks at the chart's tilt. Searched in
// steps of a tenth of a degree, then of a hundredth around the best.
double Tilt(const Reduced &r, double around, double within, unsigned threads) {
    // A difference across a column border (x) lines up with the turned
    // columns, one across a row border (y) with the turned rows.
    struct EdgePixel {
        float x, y, across, along;
    };
    std::vector<EdgePixel> edges;
    for (std::uint32_t y = 0; y + 1 < r.height; ++y)
        for (std::uint32_t x = 0; x + 1 < r.width; ++x) {
            double ex = 0, ey = 0;
            for (int c = 0; c < 3; ++c) {
                ex += std::fabs(r.At(x + 1, y, c) - r.At(x, y, c));
                ey += std::fabs(r.At(x, y + 1, c) - r.At(x, y, c));
            }
            if (ex + ey >= kEdgeGradient)
                edges.push_back({float(x + 1), float(y + 1), float(ex), float(ey)});
        }
    if (edges.empty())
        return around;
    // A whole number, so that at no turn every edge falls on a bin.
    const double reach = std::ceil(std::hypot(double(r.width), double(r.height))) + 2;
    const auto sharpness = [&](int hundredths) {
        std::vector<double> across(std::size_t(2 * reach) + 3, 0.0), along(across.size(), 0.0);
        const double t = hundredths / 100.0 * kPi / 180.0, cs = std::cos(t), sn = std::sin(t);
        // Each pixel shared between the two nearest bins.
        const auto add = [](std::vector<double> &bins, double at, double weight) {
            const double floor = std::floor(at), share = at - floor;
            bins[std::size_t(floor)] += weight * (1 - share);
            bins[std::size_t(floor) + 1] += weight * share;
        };
        for (const EdgePixel &e : edges) {
            add(across, e.x * cs + e.y * sn + reach, e.across);
            add(along, -e.x * sn + e.y * cs + reach, e.along);
        }
        double sum = 0;
        for (std::size_t i = 0; i < across.size(); ++i)
            sum += across[i] * across[i] + along[i] * along[i];
        return sum;
    };
    const int centre = int(std::lround(around * 100)), limit = int(std::lround(within * 100));
    const auto bestOf = [&](const std::vector<int> &angles) {
        const std::vector<double> values =
            workers::MapIndices(angles.size(), threads, [&](std::size_t i) { return sharpness(angles[i]); });
        std::size_t best = 0;
        for (std::size_t i = 1; i < values.size(); ++i)
            if (values[i] > values[best] ||
                (values[i] == values[best] && std::abs(angles[i] - centre) < std::abs(angles[best] - centre)))
                best = i;
        return angles[best];
    };
    std::vector<int> coarse;
    for (int h = centre - limit; h <= centre + limit; h += 10)
        coarse.push_back(h);
    const int first = bestOf(coarse);
    std::vector<int> fine;
    for (int h = first - 9; h <= first + 9; ++h)
        fine.push_back(h);
    return bestOf(fine) / 100.0;
}

// The copy turned by -tilt so the chart's edges run along the axes, with
// the sums of edge strength that the lattices are fitted to.
class Straightened {
public:
    Straightened(const Reduced &r, double tiltDegrees) {
        const double t = tiltDegrees * kPi / 180.0;
        m_cos = std::cos(t);
        m_sin = std::sin(t);
        scanEdges = tiltDegrees == 0.0;
        m_cx = r.width / 2.0;
        m_cy = r.height / 2.0;
        width = std::uint32_t(std::ceil(r.width * std::fabs(m_cos) + r.height * std::fabs(m_sin) - 1e-9));
        height = std::uint32_t(std::ceil(r.width * std::fabs(m_sin) + r.height * std::fabs(m_cos) - 1e-9));
        std::vector<float> pixels(std::size_t(width) * height * 3, 0.0f);
        std::vector<std::uint8_t> valid(std::size_t(width) * height, 0);
        for (std::uint32_t v = 0; v < height; ++v)
            for (std::uint32_t u = 0; u < width; ++u) {
                double x, y;
                ToReduced(u + 0.5, v + 0.5, x, y);
                const double fx = x - 0.5, fy = y - 0.5;
                if (!(fx >= -1e-9 && fy >= -1e-9 && fx <= r.width - 1 + 1e-9 && fy <= r.height - 1 + 1e-9))
                    continue;
                const auto x0 = std::uint32_t(std::min(std::max(std::floor(fx), 0.0), double(r.width - 1)));
                const auto y0 = std::uint32_t(std::min(std::max(std::floor(fy), 0.0), double(r.height - 1)));
                const std::uint32_t x1 = std::min(x0 + 1, r.width - 1), y1 = std::min(y0 + 1, r.height - 1);
                const double ax = std::min(std::max(fx - x0, 0.0), 1.0),
                             ay = std::min(std::max(fy - y0, 0.0), 1.0);
                for (int c = 0; c < 3; ++c)
                    pixels[(std::size_t(v) * width + u) * 3 + std::size_t(c)] =
                        float((1 - ay) * ((1 - ax) * r.At(x0, y0, c) + ax * r.At(x1, y0, c)) +
                              ay * ((1 - ax) * r.At(x0, y1, c) + ax * r.At(x1, y1, c)));
                valid[std::size_t(v) * width + u] = 1;
            }
        // Edge strength between neighbours, summed over the channels, as
        // running sums: across columns (edge at u between u-1 and u) summed
        // down v, and across rows summed along u.
        const auto step = [&](std::size_t a, std::size_t b) {
            if (!valid[a] || !valid[b])
                return 0.0;
            double s = 0;
            for (int c = 0; c < 3; ++c)
                s += std::fabs(double(pixels[a * 3 + std::size_t(c)]) - pixels[b * 3 + std::size_t(c)]);
            return s;
        };
        m_acrossColumns.assign(std::size_t(width + 1) * (height + 1), 0.0);
        for (std::uint32_t u = 1; u < width; ++u)
            for (std::uint32_t v = 0; v < height; ++v)
                m_acrossColumns[std::size_t(u) * (height + 1) + v + 1] =
                    m_acrossColumns[std::size_t(u) * (height + 1) + v] +
                    step(std::size_t(v) * width + u, std::size_t(v) * width + u - 1);
        m_acrossRows.assign(std::size_t(height + 1) * (width + 1), 0.0);
        for (std::uint32_t v = 1; v < height; ++v)
            for (std::uint32_t u = 0; u < width; ++u)
                m_acrossRows[std::size_t(v) * (width + 1) + u + 1] =
                    m_acrossRows[std::size_t(v) * (width + 1) + u] +
                    step(std::size_t(v) * width + u, std::size_t(v - 1) * width + u);
    }

    // Edge strength at each u (0..width) over the rows v0..v1, or at each v
    // over the columns u0..u1.
    std::vector<double> AlongU(double v0, double v1) const {
        return Profile(m_acrossColumns, width, height, v0, v1);
    }
    std::vector<double> AlongV(double u0, double u1) const {
        return Profile(m_acrossRows, height, width, u0, u1);
    }

    // A point of this copy (pixel edges) in the reduced copy's pixels.
    void ToReduced(double u, double v, double &x, double &y) const {
        const double du = u - width / 2.0, dv = v - height / 2.0;
        x = m_cx + du * m_cos - dv * m_sin;
        y = m_cy + du * m_sin + dv * m_cos;
    }

    void FromReduced(double x, double y, double &u, double &v) const {
        const double dx = x - m_cx, dy = y - m_cy;
        u = width / 2.0 + dx * m_cos + dy * m_sin;
        v = height / 2.0 - dx * m_sin + dy * m_cos;
    }

    std::uint32_t width = 0, height = 0;
    bool scanEdges = true; // the copy's edges are the scan's: it is not turned

private:
    static std::vector<double> Profile(const std::vector<double> &sums, std::uint32_t count,
                                       std::uint32_t other, double from, double to) {
        const auto a = std::size_t(std::min(std::max(std::floor(from), 0.0), double(other)));
        const auto b = std::size_t(std::min(std::max(std::ceil(to), 0.0), double(other)));
        std::vector<double> profile(std::size_t(count) + 1, 0.0);
        for (std::size_t k = 0; k <= count; ++k)
            profile[k] = sums[k * (other + 1) + b] - sums[k * (other + 1) + a];
        return profile;
    }

    double m_cos = 1, m_sin = 0, m_cx = 0, m_cy = 0;
    std::vector<double> m_acrossColumns, m_acrossRows;
};


// The chart's edges projected on one axis of the field, in its unit length.
struct Pattern {
    std::vector<double> edges;   // sorted
    std::vector<double> middles; // of the boxes
    double smallest = 1;         // the narrowest box
    double step = 1;             // the usual distance from one box to the next
    bool operator<(const Pattern &o) const { return std::tie(edges, middles) < std::tie(o.edges, o.middles); }
};

// A box in the unit square of the field.
struct Rect {
    double x0, x1, y0, y1;
};

// Where the chart's point (u, v) of its unit square lies in the field seen
// in the scan, the chart mirrored (first) and turned clockwise.
void Place(int turn, bool mirrored, double u, double v, double &x, double &y) {
    if (mirrored)
        u = 1 - u;
    switch (turn) {
    case 90: x = 1 - v; y = u; break;
    case 180: x = 1 - u; y = 1 - v; break;
    case 270: x = v; y = 1 - u; break;
    default: x = u; y = v; break;
    }
}

std::vector<double> Unique(std::vector<double> values, double tolerance) {
    std::sort(values.begin(), values.end());
    std::vector<double> out;
    for (std::size_t i = 0; i < values.size();) {
        std::size_t j = i;
        double sum = 0;
        while (j < values.size() && values[j] - values[i] <= tolerance)
            sum += values[j++];
        out.push_back(sum / double(j - i));
        i = j;
    }
    return out;
}

Pattern AxisPattern(const std::vector<Rect> &boxes, bool alongX) {
    Pattern p;
    std::vector<double> edges, middles, starts;
    p.smallest = 1;
    for (const Rect &b : boxes) {
        const double a = alongX ? b.x0 : b.y0, z = alongX ? b.x1 : b.y1;
        edges.push_back(a);
        edges.push_back(z);
        middles.push_back((a + z) / 2);
        starts.push_back(a);
        p.smallest = std::min(p.smallest, z - a);
    }
    // Edges closer than a sixteenth of the narrowest box are one edge to the
    // search (a gap between patches keeps its two).
    p.edges = Unique(edges, p.smallest / 16);
    // A middle is flat only where no edge of another run of boxes lies on
    // it (a chart of blocks of different pitch, as the Passport).
    for (double m : Unique(middles, p.smallest / 16)) {
        bool clear = true;
        for (double e : p.edges)
            clear = clear && std::fabs(e - m) > 0.15 * p.smallest;
        if (clear)
            p.middles.push_back(m);
    }
    std::vector<double> s = Unique(starts, p.smallest / 16), gaps;
    for (std::size_t i = 1; i < s.size(); ++i)
        gaps.push_back(s[i] - s[i - 1]);
    if (!gaps.empty()) {
        std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
        p.step = gaps[gaps.size() / 2];
    }
    return p;
}

// Where a pattern lies on the profile: the unit length from start to
// start + scale.
struct Lattice {
    double start = 0, scale = 0;
    double contrast = 0; // how far the edges stand above the middles, 0 to 1
    double score = 0;    // edges minus middles, in the profile's units
};

double ProfileAt(const std::vector<double> &profile, double x) {
    if (!(x >= 0.0) || x > double(profile.size() - 1))
        return 0.0;
    const auto i = std::size_t(std::floor(x));
    if (i + 1 >= profile.size())
        return profile[i];
    const double t = x - double(i);
    return (1 - t) * profile[i] + t * profile[i + 1];
}

// The position of the local maximum of the profile near x, to a fraction
// of a pixel, and its height.
double PeakNear(const std::vector<double> &profile, double x, double reach, double &height) {
    const auto from = std::size_t(std::max(1.0, std::ceil(x - reach)));
    const auto to = std::size_t(std::min(double(profile.size()) - 2.0, std::floor(x + reach)));
    std::size_t best = from;
    for (std::size_t k = from; k <= to; ++k)
        if (profile[k] > profile[best])
            best = k;
    height = best < profile.size() ? profile[best] : 0.0;
    if (from > to)
        return x;
    const double a = profile[best - 1], b = profile[best], c = profile[best + 1];
    const double bend = a - 2 * b + c;
    return double(best) + (bend < 0 ? 0.5 * (a - c) / bend : 0.0);
}

// Root mean square dE*ab of the best map Lab = M (r g b 1).
double Misfit(const std::vector<Patch> &patches) {
    const auto n = Eigen::Index(patches.size());
    Eigen::MatrixXd x(n, 4), y(n, 3);
    for (Eigen::Index i = 0; i < n; ++i) {
        const Patch &p = patches[std::size_t(i)];
        x.row(i) << p.rgb[0], p.rgb[1], p.rgb[2], 1.0;
        y.row(i) << p.lab[0], p.lab[1], p.lab[2];
    }
    const Eigen::MatrixXd m = x.colPivHouseholderQr().solve(y);
    return std::sqrt((x * m - y).squaredNorm() / double(n));
}

double Spread(const std::vector<Patch> &references) {
    double mean[3] = {};
    for (const Patch &p : references)
        for (int c = 0; c < 3; ++c)
            mean[c] += p.lab[c] / double(references.size());
    double sum = 0;
    for (const Patch &p : references)
        for (int c = 0; c < 3; ++c)
            sum += (p.lab[c] - mean[c]) * (p.lab[c] - mean[c]);
    return std::sqrt(sum / double(references.size()));
}



// The largest value of the profile within reach of x.
double PeakValue(const std::vector<double> &profile, double x, double reach) {
    double best = ProfileAt(profile, x);
    const double last = double(profile.size() - 1);
    for (double k = std::ceil(std::max(0.0, x - reach)); k <= std::min(last, x + reach); k += 1)
        best = std::max(best, profile[std::size_t(k)]);
    return best;
}

double Quantile(std::vector<double> &v, std::size_t at) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(at), v.end());
    return v[at];
}

// Edges minus middles, and the contrast, of the pattern laid on the profile,
// each side by a low or high rank: a match whose outer edges are the strong
// edges of the paper but whose inner edges fall on nothing scores low. An
// edge on the edge of the scan (when the copy is not turned) has no edge sum
// and counts neither way: the field may fill the scan.
double LatticeScore(const std::vector<double> &profile, bool scanEdges, const Pattern &pattern, double start,
                    double scale, double &contrast) {
    contrast = 0;
    const double last = double(profile.size() - 1);
    if (start < -0.5 || start + scale > last + 0.5)
        return 0;
    const double reach = std::max(0.75, 0.04 * scale * pattern.smallest);
    std::vector<double> lines, middles;
    for (double e : pattern.edges) {
        const double x = start + e * scale;
        if (scanEdges && (x < 0.5 || x > last - 0.5))
            continue;
        lines.push_back(PeakValue(profile, x, reach));
    }
    for (double m : pattern.middles)
        middles.push_back(ProfileAt(profile, start + m * scale));
    if (lines.size() + 2 < pattern.edges.size() || lines.empty() || middles.empty())
        return 0;
    // The weaker edges and the stronger middles count: an eighth of the
    // edges may be faint (neighbours of like colour), no more.
    const double line = Quantile(lines, lines.size() / 8), middle = Quantile(middles, middles.size() * 3 / 4);
    contrast = line > 0 ? (line - middle) / line : 0.0;
    return line - middle;
}

// Least squares through the peak near each edge, weighted by the square of
// its height above the patches' middles (a faint edge, a light patch on
// paper, barely counts); kept when it scores about as well.
Lattice Refined(const std::vector<double> &profile, bool scanEdges, const Pattern &pattern, Lattice lattice) {
    std::vector<double> middles;
    for (double m : pattern.middles)
        middles.push_back(ProfileAt(profile, lattice.start + m * lattice.scale));
    const double floor = middles.empty() ? 0.0 : Quantile(middles, middles.size() * 3 / 4);
    // A line through the peaks, then again without those far off it (a
    // label or a frame beside an edge).
    const double reach = std::max(1.0, 0.12 * lattice.scale * pattern.smallest);
    std::vector<double> positions, weights;
    const double last = double(profile.size() - 1);
    for (double e : pattern.edges) {
        double height;
        const double x = lattice.start + e * lattice.scale;
        positions.push_back(PeakNear(profile, x, reach, height));
        // An edge on the scan's own edge has no peak to go by.
        const bool onScanEdge = scanEdges && (x < 0.5 || x > last - 0.5);
        weights.push_back(onScanEdge ? 0.0 : std::max(0.0, height - floor) * std::max(0.0, height - floor));
    }
    double sw = 0, se = 0, see = 0, sp = 0, sep = 0;
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            const double det = sw * see - se * se;
            if (!(det > 0))
                break;
            const double scale = (sw * sep - se * sp) / det, start = (sp - scale * se) / sw;
            std::vector<double> residuals;
            for (std::size_t k = 0; k < positions.size(); ++k)
                if (weights[k] > 0)
                    residuals.push_back(std::fabs(positions[k] - start - scale * pattern.edges[k]));
            const double typical = residuals.empty() ? 0.0 : Quantile(residuals, residuals.size() / 2);
            for (std::size_t k = 0; k < positions.size(); ++k)
                if (std::fabs(positions[k] - start - scale * pattern.edges[k]) > std::max(0.25, 3 * typical))
                    weights[k] = 0;
            sw = se = see = sp = sep = 0;
        }
        for (std::size_t k = 0; k < positions.size(); ++k) {
            const double w = weights[k], e = pattern.edges[k], at = positions[k];
            sw += w;
            se += w * e;
            see += w * e * e;
            sp += w * at;
            sep += w * e * at;
        }
    }
    const double det = sw * see - se * se;
    if (det > 0) {
        const double scale = (sw * sep - se * sp) / det, start = (sp - scale * se) / sw;
        double contrast;
        const double score = LatticeScore(profile, scanEdges, pattern, start, scale, contrast);
        if (scale * pattern.smallest >= kMinimumPitch && score >= 0.9 * lattice.score)
            return {start, scale, contrast, score};
    }
    return lattice;
}

bool SameLattice(const Lattice &a, const Lattice &b, const Pattern &pattern) {
    const double cell = pattern.smallest * std::min(a.scale, b.scale);
    return std::fabs(a.start - b.start) < 0.3 * cell &&
           std::fabs(a.start + a.scale - b.start - b.scale) < 0.3 * cell;
}

// The best few places the pattern lies on the profile, best first, none the
// same as a better one.
std::vector<Lattice> FindLattices(const std::vector<double> &profile, bool scanEdges, const Pattern &pattern,
                                  std::size_t keep, double from = 0, double to = 1e300) {
    std::vector<std::size_t> peaks;
    for (std::size_t k = 1; k + 1 < profile.size(); ++k)
        if (profile[k] > 0 && profile[k] >= profile[k - 1] && profile[k] > profile[k + 1] && double(k) >= from &&
            double(k) <= to)
            peaks.push_back(k);
    if (peaks.size() > kPeaksTried) {
        std::nth_element(peaks.begin(), peaks.begin() + std::ptrdiff_t(kPeaksTried), peaks.end(),
                         [&](std::size_t a, std::size_t b) { return profile[a] > profile[b]; });
        peaks.resize(kPeaksTried);
    }
    // The scan's own edges may be the field's.
    if (scanEdges) {
        if (from <= 0)
            peaks.push_back(0);
        if (to >= double(profile.size() - 1))
            peaks.push_back(profile.size() - 1);
    }
    std::sort(peaks.begin(), peaks.end());
    peaks.erase(std::unique(peaks.begin(), peaks.end()), peaks.end());
    const std::size_t n = pattern.edges.size();
    if (n < 2)
        return {};
    // The outer edges, or the ones next to them (an outer edge may be faint).
    std::vector<std::pair<std::size_t, std::size_t>> ends = {{0, n - 1}};
    if (n >= 4) {
        ends.push_back({1, n - 1});
        ends.push_back({0, n - 2});
    }
    std::vector<Lattice> found;
    for (std::size_t i = 0; i < peaks.size(); ++i)
        for (std::size_t j = i + 1; j < peaks.size(); ++j)
            for (const auto &[first, second] : ends) {
                const double scale = double(peaks[j] - peaks[i]) / (pattern.edges[second] - pattern.edges[first]);
                if (scale * pattern.smallest < kMinimumPitch)
                    continue;
                const double start = double(peaks[i]) - scale * pattern.edges[first];
                double contrast;
                const double score = LatticeScore(profile, scanEdges, pattern, start, scale, contrast);
                if (score > 0)
                    found.push_back({start, scale, contrast, score});
            }
    std::sort(found.begin(), found.end(), [](const Lattice &a, const Lattice &b) {
        return a.score != b.score ? a.score > b.score : a.start < b.start;
    });
    std::vector<Lattice> kept;
    for (const Lattice &candidate : found) {
        if (kept.size() >= keep)
            break;
        bool same = false;
        for (const Lattice &k : kept)
            same = same || SameLattice(k, candidate, pattern);
        if (!same)
            kept.push_back(Refined(profile, scanEdges, pattern, candidate));
    }
    return kept;
}

void AddLattices(std::vector<Lattice> &to, const std::vector<Lattice> &more, const Pattern &pattern) {
    for (const Lattice &m : more) {
        bool same = false;
        for (const Lattice &t : to)
            same = same || SameLattice(t, m, pattern);
        if (!same)
            to.push_back(m);
    }
}

double Hundredths(double value) { return std::round(value * 100.0) / 100.0; }

// A coordinate within the scan's extent; half a pixel from its edge is on
// it (a field that fills the scan).
double OnScan(double value, double extent) {
    if (value < 0.5)
        return 0.0;
    if (value > extent - 0.5)
        return extent;
    return value;
}

std::string Fixed(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    std::string text = std::to_string(std::round(value * scale) / scale);
    const std::size_t point = text.find('.');
    return point == std::string::npos ? text : text.substr(0, point + (decimals ? std::size_t(decimals) + 1 : 0));
}

// One field to measure: its box in the straightened copy, for one way of
// lying.
struct Job {
    int placement; // index into the ways
    double u0, u1, v0, v1;
    double quality;
    bool tile = false; // matched within a tile of the copy
};

struct Way {
    int turn;
    bool mirrored;
    Pattern x, y;
};

// How far a field's edges stand above its patches' middles, the weaker of
// its two axes, each summed over the other's band.
double FieldContrast(const Straightened &straight, const Way &way, const Job &job) {
    double cu, cv;
    LatticeScore(straight.AlongU(job.v0, job.v1), straight.scanEdges, way.x, job.u0, job.u1 - job.u0, cu);
    LatticeScore(straight.AlongV(job.u0, job.u1), straight.scanEdges, way.y, job.v0, job.v1 - job.v0, cv);
    return std::min(cu, cv);
}

double Overlap(const Job &a, const Job &b) {
    const double iu = std::max(0.0, std::min(a.u1, b.u1) - std::max(a.u0, b.u0));
    const double iv = std::max(0.0, std::min(a.v1, b.v1) - std::max(a.v0, b.v0));
    const double inter = iu * iv;
    const double uni = (a.u1 - a.u0) * (a.v1 - a.v0) + (b.u1 - b.u0) * (b.v1 - b.v0) - inter;
    return uni > 0 ? inter / uni : 0.0;
}

// The chosen field again on a copy of its own part of the scan, twice as
// fine as the search's at most, its tilt measured on its own edges: the
// corners to a fraction of a pixel. False (the corners left) when the
// chart's edges are not found there again.
bool Polish(const imageio::Image &image, const Way &way, Corners &corners, double &tilt, unsigned threads) {
    double minX = corners.x[0], maxX = minX, minY = corners.y[0], maxY = minY;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, corners.x[i]);
        maxX = std::max(maxX, corners.x[i]);
        minY = std::min(minY, corners.y[i]);
        maxY = std::max(maxY, corners.y[i]);
    }
    const double w = image.info.width, h = image.info.height;
    const double margin = 0.04 * std::max(maxX - minX, maxY - minY) + 4;
    const auto x0 = std::uint32_t(std::max(0.0, std::floor(minX - margin)));
    const auto y0 = std::uint32_t(std::max(0.0, std::floor(minY - margin)));
    const auto x1 = std::uint32_t(std::min(w, std::ceil(maxX + margin)));
    const auto y1 = std::uint32_t(std::min(h, std::ceil(maxY + margin)));
    if (x1 <= x0 + 2 || y1 <= y0 + 2)
        return false;
    const auto factor = std::max<std::uint32_t>(
        1, std::uint32_t(std::ceil(double(std::max(x1 - x0, y1 - y0)) / (2 * kWorkingSide))));
    const Reduced crop = Reduce(image, x0, y0, x1 - x0, y1 - y0, factor, threads);
    const double fine = Tilt(crop, tilt, 0.3, threads);
    const Straightened straight(crop, fine);
    double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
    for (int i = 0; i < 4; ++i) {
        double u, v;
        straight.FromReduced((corners.x[i] - x0) / factor, (corners.y[i] - y0) / factor, u, v);
        u0 = std::min(u0, u);
        u1 = std::max(u1, u);
        v0 = std::min(v0, v);
        v1 = std::max(v1, v);
    }
    Lattice lu{u0, u1 - u0, 0, 0}, lv{v0, v1 - v0, 0, 0};
    const bool edges = straight.scanEdges;
    // The best match on this copy whose ends lie within a third of a patch
    // of the search's: finer edges than the reduced copy had.
    const auto nearest = [&](const std::vector<double> &band, const Pattern &pattern, const Lattice &from) {
        const double cell = pattern.smallest * from.scale;
        Lattice best = from;
        best.score = LatticeScore(band, edges, pattern, from.start, from.scale, best.contrast);
        for (const Lattice &l : FindLattices(band, edges, pattern, 12))
            if (std::fabs(l.start - from.start) < cell / 3 &&
                std::fabs(l.start + l.scale - from.start - from.scale) < cell / 3 && l.score > best.score)
                best = l;
        return best;
    };
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<double> bandU = straight.AlongU(lv.start, lv.start + lv.scale);
        const std::vector<double> bandV = straight.AlongV(lu.start, lu.start + lu.scale);
        lu = nearest(bandU, way.x, lu);
        lv = nearest(bandV, way.y, lv);
        if (!(lu.score > 0 && lv.score > 0))
            return false;
        lu = Refined(bandU, edges, way.x, lu);
        lv = Refined(bandV, edges, way.y, lv);
    }
    // Polishing moves the field by a fraction of a patch, no more.
    const double cellU = way.x.smallest * (u1 - u0), cellV = way.y.smallest * (v1 - v0);
    if (std::fabs(lu.start - u0) > 0.4 * cellU || std::fabs(lu.start + lu.scale - u1) > 0.4 * cellU ||
        std::fabs(lv.start - v0) > 0.4 * cellV || std::fabs(lv.start + lv.scale - v1) > 0.4 * cellV)
        return false;
    const double cu[4] = {0, 1, 1, 0}, cv[4] = {0, 0, 1, 1};
    Corners out = corners;
    for (int i = 0; i < 4; ++i) {
        double x, y, rx, ry;
        Place(way.turn, way.mirrored, cu[i], cv[i], x, y);
        straight.ToReduced(lu.start + x * lu.scale, lv.start + y * lv.scale, rx, ry);
        out.x[i] = Hundredths(OnScan(x0 + rx * factor, w));
        out.y[i] = Hundredths(OnScan(y0 + ry * factor, h));
    }
    if (!CornersConvex(out))
        return false;
    corners = out;
    tilt = fine;
    return true;
}

} // namespace

std::string PlacementText(const ChartPlacement &placement) {
    return "turned " + std::to_string(placement.turn) + "\u00b0" +
           (placement.corners.mirrored ? ", mirrored" : "");
}

bool FindChart(const imageio::Image &image, const std::string &name, const ChartLayout &layout,
               const std::string &layoutName, const std::vector<Patch> &references, ChartSearch &search,
               std::string &error, unsigned threads) {
    search = ChartSearch();
    threads = base::DefaultThreads(threads);
    const std::string none = "found no chart of layout " + layoutName + " in " + name;
    const std::vector<ChartBox> boxes = LayoutBoxes(layout);
    if (image.info.width < 2 || image.info.height < 2 || image.info.channels < 3 || boxes.empty()) {
        error = none;
        return false;
    }
    const Reduced reduced = Reduce(image, threads);
    const double tilt = Tilt(reduced, 0.0, kMaximumTilt, threads);
    const Straightened straight(reduced, tilt);

    // The reduced copy as an image, for measuring each field quickly.
    imageio::Image copy;
    copy.info.width = reduced.width;
    copy.info.height = reduced.height;
    copy.info.bitsPerSample = 16;
    copy.info.channels = 3;
    copy.pixels.resize(copy.info.RowBytes() * copy.info.height);
    for (std::size_t i = 0; i < reduced.rgb.size(); ++i) {
        const auto sample = std::uint16_t(std::lround(double(reduced.rgb[i]) * 65535.0));
        std::memcpy(copy.pixels.data() + 2 * i, &sample, 2);
    }

    // The eight ways, the edges each puts along the copy's axes.
    std::vector<Way> ways;
    for (int mirrored = 0; mirrored < 2; ++mirrored)
        for (int turn = 0; turn < 360; turn += 90) {
            std::vector<Rect> placed;
            for (const ChartBox &b : boxes) {
                double xa, ya, xb, yb;
                Place(turn, mirrored != 0, b.u0, b.v0, xa, ya);
                Place(turn, mirrored != 0, b.u1, b.v1, xb, yb);
                placed.push_back({std::min(xa, xb), std::max(xa, xb), std::min(ya, yb), std::max(ya, yb)});
            }
            ways.push_back({turn, mirrored != 0, AxisPattern(placed, true), AxisPattern(placed, false)});
        }

    // The fields whose edges line up with each way's, searched once for each
    // pair of patterns.
    const std::vector<double> allU = straight.AlongU(0, straight.height), allV = straight.AlongV(0, straight.width);
    const bool edges = straight.scanEdges;
    // Each pair of patterns searched once, the pairs on the workers.
    std::map<std::pair<Pattern, Pattern>, std::size_t> pairOf;
    std::vector<std::size_t> firstWay, wayPair(ways.size());
    for (std::size_t w = 0; w < ways.size(); ++w) {
        const auto inserted = pairOf.emplace(std::make_pair(ways[w].x, ways[w].y), firstWay.size());
        if (inserted.second)
            firstWay.push_back(w);
        wayPair[w] = inserted.first->second;
    }
    const auto searchFields = [&](std::size_t w) {
        const Way &way = ways[w];
        std::vector<Job> fields;
        const std::vector<Lattice> u0 = FindLattices(allU, edges, way.x, kLatticesKept);
        const std::vector<Lattice> v0 = FindLattices(allV, edges, way.y, kLatticesKept);
        std::vector<Lattice> us = u0, vs = v0;
        // Edges summed over bands of the copy, halves and thirds each
        // way: a page of text or a photograph beside the chart weighs
        // less there.
        for (const double part : {0.5, 1.0 / 3.0})
            for (double from = 0; from + part <= 1.0 + 1e-9; from += part / 2) {
                AddLattices(us, FindLattices(straight.AlongU(from * straight.height, (from + part) * straight.height),
                                             edges, way.x, 2),
                            way.x);
                AddLattices(vs, FindLattices(straight.AlongV(from * straight.width, (from + part) * straight.width),
                                             edges, way.y, 2),
                            way.y);
            }
        // Edges summed over the band another match leaves: labels, paper,
        // a page and a frame beside the field no longer count.
        for (const Lattice &v : std::vector<Lattice>(vs))
            AddLattices(us, FindLattices(straight.AlongU(v.start, v.start + v.scale), edges, way.x, 2), way.x);
        for (const Lattice &u : std::vector<Lattice>(us))
            AddLattices(vs, FindLattices(straight.AlongV(u.start, u.start + u.scale), edges, way.y, 2), way.y);
        const double aspect = layout.aspect;
        const auto addField = [&](const Lattice &u, const Lattice &v, bool tile) {
            {
                // Each side matched again over the other's band only.
                double cu, cv;
                const std::vector<double> bandU = straight.AlongU(v.start, v.start + v.scale);
                const std::vector<double> bandV = straight.AlongV(u.start, u.start + u.scale);
                Lattice ru = u, rv = v;
                ru.score = LatticeScore(bandU, edges, way.x, u.start, u.scale, cu);
                rv.score = LatticeScore(bandV, edges, way.y, v.start, v.scale, cv);
                if (ru.score > 0)
                    ru = Refined(bandU, edges, way.x, {u.start, u.scale, cu, ru.score});
                if (rv.score > 0)
                    rv = Refined(bandV, edges, way.y, {v.start, v.scale, cv, rv.score});
                LatticeScore(bandU, edges, way.x, ru.start, ru.scale, cu);
                LatticeScore(bandV, edges, way.y, rv.start, rv.scale, cv);
                Job job{int(w), ru.start, ru.start + ru.scale, rv.start, rv.start + rv.scale, std::min(cu, cv),
                        tile};
                if (aspect > 0) {
                    const double expected = (way.turn % 180 == 0) ? aspect : 1.0 / aspect;
                    const double ratio = ru.scale / rv.scale;
                    if (std::fabs(std::log(ratio / expected)) > std::log1p(kAspectTolerance)) {
                        job.quality = -1 - std::fabs(std::log(ratio / expected));
                    }
                }
                fields.push_back(job);
            }
        };
        for (const Lattice &u : us)
            for (const Lattice &v : vs)
                addField(u, v, false);
        // And within tiles of the copy, halves and thirds each way: the
        // peaks of a page of text beside the chart, in the chart's own
        // rows, outnumber the chart's in any band but not in its tile.
        const double width = straight.width, height = straight.height;
        for (const double part : {0.5, 1.0 / 3.0})
            for (double fu = 0; fu + part <= 1.0 + 1e-9; fu += part / 2)
                for (double fv = 0; fv + part <= 1.0 + 1e-9; fv += part / 2) {
                    const double ua = fu * width, ub = (fu + part) * width;
                    const double va = fv * height, vb = (fv + part) * height;
                    const std::vector<Lattice> tu = FindLattices(straight.AlongU(va, vb), edges, way.x, 2, ua, ub);
                    const std::vector<Lattice> tv = FindLattices(straight.AlongV(ua, ub), edges, way.y, 2, va, vb);
                    for (const Lattice &u : tu)
                        for (const Lattice &v : tv)
                            addField(u, v, true);
                }
        std::sort(fields.begin(), fields.end(), [](const Job &a, const Job &b) {
            return a.quality != b.quality ? a.quality > b.quality
                                          : std::tie(a.u0, a.v0, a.u1, a.v1) < std::tie(b.u0, b.v0, b.u1, b.v1);
        });
        // The same field found from two matches is measured once.
        std::vector<Job> distinct;
        for (const Job &f : fields) {
            bool same = false;
            for (const Job &d : distinct)
                same = same || Overlap(d, f) > 0.97;
            if (!same)
                distinct.push_back(f);
        }
        return distinct;
    };
    const std::vector<std::vector<Job>> searched =
        workers::MapIndices(firstWay.size(), threads, [&](std::size_t i) { return searchFields(firstWay[i]); });
    std::vector<Job> jobs;
    for (std::size_t w = 0; w < ways.size(); ++w) {
        const Way &way = ways[w];
        const std::vector<Job> &fieldsOfWay = searched[wayPair[w]];
        const bool fresh = firstWay[wayPair[w]] == w;
        // As many from the tiles as from the whole copy and its bands: a
        // tile's small fields, lined up on a patch or two, must not crowd out
        // the field of a chart that fills the scan.
        std::size_t taken = 0, takenInTiles = 0, shifted = 0;

        for (Job field : fieldsOfWay) {
            field.placement = int(w);
            if (field.quality < kMinimumContrast) {
                if (taken < kFieldsMeasured) {
                    ChartField skipped;
                    const double bu[4] = {field.u0, field.u1, field.u1, field.u0},
                                 bv[4] = {field.v0, field.v0, field.v1, field.v1};
                    for (int i = 0; i < 4; ++i) {
                        straight.ToReduced(bu[i], bv[i], skipped.corners.x[i], skipped.corners.y[i]);
                        skipped.corners.x[i] = Hundredths(skipped.corners.x[i] * reduced.factor);
                        skipped.corners.y[i] = Hundredths(skipped.corners.y[i] * reduced.factor);
                    }
                    if (field.quality < 0) {
                        skipped.rejected = "its sides are not in the chart's proportions";
                    } else {
                        skipped.rejected = "its edges hardly stand out (contrast " + Fixed(field.quality, 2) + ")";
                    }
                    // Once for the pair of patterns, not for every way.
                    if (fresh)
                        search.skipped.push_back(skipped);
                }
                continue;
            }
            std::size_t &count = field.tile ? takenInTiles : taken;
            if (count >= kFieldsMeasured)
                continue;
            ++count;
            jobs.push_back(field);
            if (shifted < kFieldsShifted) {
                ++shifted;
                const double su = way.x.step * (field.u1 - field.u0), sv = way.y.step * (field.v1 - field.v0);
                for (int k : {-2, -1, 1, 2}) {
                    Job a = field, b = field;
                    a.u0 += k * su;
                    a.u1 += k * su;
                    b.v0 += k * sv;
                    b.v1 += k * sv;
                    a.quality = FieldContrast(straight, way, a);
                    b.quality = FieldContrast(straight, way, b);
                    jobs.push_back(a);
                    jobs.push_back(b);
                }
            }
        }
    }

    // Each field measured for its way of lying, in parallel; the outcome is
    // by index whatever the thread count.
    const double w = image.info.width, h = image.info.height;
    struct Outcome {
        ChartPlacement placement;
        bool measured = false;
        double spread = 0;
    };
    const std::vector<Outcome> outcomes = workers::MapIndices(jobs.size(), threads, [&](std::size_t j) {
        const Job &job = jobs[j];
        const Way &way = ways[std::size_t(job.placement)];
        Outcome out;
        ChartPlacement &p = out.placement;
        p.turn = way.turn;
        p.tilt = tilt;
        p.corners.mirrored = way.mirrored;
        Corners inCopy;
        inCopy.mirrored = way.mirrored;
        const double cu[4] = {0, 1, 1, 0}, cv[4] = {0, 0, 1, 1};
        bool inside = true;
        for (int i = 0; i < 4; ++i) {
            double x, y, rx, ry;
            Place(way.turn, way.mirrored, cu[i], cv[i], x, y);
            straight.ToReduced(job.u0 + x * (job.u1 - job.u0), job.v0 + y * (job.v1 - job.v0), rx, ry);
            // A field on the scan's edge may reach a hair beyond it.
            if (rx > -0.75 && rx < 0)
                rx = 0;
            if (ry > -0.75 && ry < 0)
                ry = 0;
            if (rx > reduced.width && rx < reduced.width + 0.75)
                rx = reduced.width;
            if (ry > reduced.height && ry < reduced.height + 0.75)
                ry = reduced.height;
            inside = inside && rx >= 0 && ry >= 0 && rx <= reduced.width && ry <= reduced.height;
            inCopy.x[i] = rx;
            inCopy.y[i] = ry;
            p.corners.x[i] = Hundredths(OnScan(rx * reduced.factor, w));
            p.corners.y[i] = Hundredths(OnScan(ry * reduced.factor, h));
        }
        if (!inside) {
            p.rejected = "lies partly outside the scan";
            p.score = std::numeric_limits<double>::infinity();
            return out;
        }
        ChartResult result;
        std::string why;
        if (!MeasureChartImage(copy, "", layout, &inCopy, references, result, why) || result.patches.size() < 5) {
            p.rejected = result.patches.size() < 5 && why.empty() ? "has too few patches with a reference"
                                                                 : "cannot be measured: its cells are too small";
            p.score = std::numeric_limits<double>::infinity();
            return out;
        }
        out.measured = true;
        p.score = Misfit(result.patches);
        out.spread = Spread(result.patches);
        return out;
    });

    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i].measured)
            order.push_back(i);
        else {
            ChartField skipped;
            skipped.corners = outcomes[i].placement.corners;
            skipped.rejected = outcomes[i].placement.rejected;
            search.skipped.push_back(skipped);
        }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return outcomes[a].placement.score < outcomes[b].placement.score;
    });
    // Colours tell the way the chart lies, not its position to a few pixels:
    // a field shifted by less than a patch's margin measures the same. Of
    // the fields lying the best one's way whose colours agree about as well,
    // one whose edges line up clearly better is taken (a field that fills
    // the scan, whose outer edges no profile shows, can float).
    if (!order.empty()) {
        const Job &first = jobs[order.front()];
        std::size_t pick = 0;
        for (std::size_t k = 1; k < order.size(); ++k) {
            const Job &j = jobs[order[k]];
            if (outcomes[order[k]].placement.score > kSameColours * outcomes[order.front()].placement.score)
                break;
            if (j.placement == first.placement && Overlap(j, first) > kSameField &&
                j.quality > jobs[order[pick]].quality + kClearlyLinedUp)
                pick = k;
        }
        std::rotate(order.begin(), order.begin() + std::ptrdiff_t(pick), order.begin() + std::ptrdiff_t(pick) + 1);
    }
    for (std::size_t i : order)
        search.candidates.push_back(outcomes[i].placement);
    if (order.empty()) {
        error = none;
        return false;
    }
    const std::size_t bestIndex = order.front();
    const ChartPlacement &best = outcomes[bestIndex].placement;
    search.limit = kMaximumMisfit * outcomes[bestIndex].spread;
    // The best other way of lying on the chosen field.
    const ChartPlacement *rival = nullptr;
    std::size_t rivalAt = 0;
    for (std::size_t k = 1; k < order.size(); ++k) {
        const Job &a = jobs[bestIndex], &b = jobs[order[k]];
        const Way &wa = ways[std::size_t(a.placement)], &wb = ways[std::size_t(b.placement)];
        if ((wa.turn != wb.turn || wa.mirrored != wb.mirrored) && Overlap(a, b) > kSameField) {
            rival = &outcomes[order[k]].placement;
            rivalAt = k;
            break;
        }
    }
    const std::string limitText = Fixed(search.limit, 1);
    for (std::size_t k = 0; k < search.candidates.size(); ++k) {
        ChartPlacement &c = search.candidates[k];
        if (!(c.score <= search.limit))
            c.rejected = "its colours do not agree with the reference (misfit " + Fixed(c.score, 1) +
                         ", at most " + limitText + ")";
        else if (k > 0 && c.score <= kSameColours * best.score)
            c.rejected = "its colours agree about as well (misfit " + Fixed(c.score, 1) + " against " +
                         Fixed(best.score, 1) + "), its edges less well";
        else if (k > 0)
            c.rejected = "agrees less well than the field chosen (misfit " + Fixed(c.score, 1) + " against " +
                         Fixed(best.score, 1) + ")";
    }
    if (!(best.score <= search.limit)) {
        error = none;
        return false;
    }
    if (!(rival && rival->score < kAmbiguity * best.score)) {
        ChartPlacement &chosen = search.candidates[0];
        Polish(image, ways[std::size_t(jobs[bestIndex].placement)], chosen.corners, chosen.tilt, threads);
        return true;
    }
    {
        // Named in a fixed order, whichever scored a hair better.
        const ChartPlacement *first = &best, *other = rival;
        if (std::make_pair(other->corners.mirrored, other->turn) <
            std::make_pair(first->corners.mirrored, first->turn))
            std::swap(first, other);
        const ChartPlacement &a = *first, &b = *other;
        // "turned 0° or 180°" when only the turn differs.
        const std::string second =
            a.corners.mirrored == b.corners.mirrored
                ? std::to_string(b.turn) + "\u00b0" + (b.corners.mirrored ? ", mirrored" : "")
                : PlacementText(b);
        error = name + ": the chart could be " + PlacementText(a) + " or " + second + " equally well";
        search.candidates[0].rejected = "another way of lying on it agrees about as well";
        search.candidates[rivalAt].rejected = "agrees about as well as the best";
        return false;
    }
}

} // namespace tintara::measure
