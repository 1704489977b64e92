// The patch field is a lattice of straight edges: columns + 1 lines one way,
// rows + 1 the other, equally spaced, with uniform colour between them. On a
// reduced copy of the scan the tilt comes from the directions of the edges,
// the copy is turned straight, and the edges are summed along each axis;
// the lattice of the layout's cell count whose lines fall on the strongest
// sums and whose cell middles fall between them is the field. Which corner
// of it is the chart's top left (four turns, mirrored or not) is what the
// geometry cannot tell: the colours measured for each way are compared with
// the references through a 3 x 3 plus offset least-squares map, and the way
// that agrees clearly best is taken.
#include "measure/ChartFinder.h"

#include "imageio/ImageIO.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace tintara::measure {

namespace {

// The longest side of the reduced copy the search runs on.
constexpr double kWorkingSide = 1024.0;
// The tilt is measured on pixels whose differences to their neighbours sum
// to at least this (0 to 1 scale, over the channels): patch borders, not
// sensor noise.
constexpr double kEdgeGradient = 0.06;
// A cell at least this many pixels of the reduced copy across.
constexpr double kMinimumPitch = 4.0;
// So many of the strongest edge sums are tried as the outer lines.
constexpr std::size_t kPeaksTried = 48;
// The lattice's lines must stand this far above its cell middles (0 to 1).
constexpr double kMinimumContrast = 0.5;
// The best placement's colour misfit, as a share of the references' own
// spread, beyond which the colours are not those of the chart.
constexpr double kMaximumMisfit = 0.35;
// A second placement within this factor of the best is as good.
constexpr double kAmbiguity = 1.5;

constexpr double kPi = 3.14159265358979323846;

struct Reduced {
    std::uint32_t width = 0, height = 0;
    std::uint32_t factor = 1;
    std::vector<float> rgb; // 0 to 1, three a pixel
    float At(std::uint32_t x, std::uint32_t y, int c) const {
        return rgb[(std::size_t(y) * width + x) * 3 + c];
    }
};

// Box means of factor x factor pixels (fewer at the right and bottom edges).
Reduced Reduce(const imageio::Image &image) {
    const imageio::ImageInfo &info = image.info;
    Reduced r;
    r.factor = std::max<std::uint32_t>(
        1, std::uint32_t(std::ceil(double(std::max(info.width, info.height)) / kWorkingSide)));
    r.width = (info.width + r.factor - 1) / r.factor;
    r.height = (info.height + r.factor - 1) / r.factor;
    r.rgb.assign(std::size_t(r.width) * r.height * 3, 0.0f);
    const double scale = info.bitsPerSample == 16 ? 1.0 / 65535.0 : 1.0 / 255.0;
    std::vector<double> sums(std::size_t(r.width) * 3);
    std::vector<std::uint32_t> counts(r.width);
    for (std::uint32_t by = 0; by < r.height; ++by) {
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(counts.begin(), counts.end(), 0u);
        const std::uint32_t y1 = std::min(info.height, (by + 1) * r.factor);
        for (std::uint32_t y = by * r.factor; y < y1; ++y) {
            const std::uint8_t *row = image.pixels.data() + std::size_t(y) * info.RowBytes();
            for (std::uint32_t x = 0; x < info.width; ++x) {
                const std::uint32_t bx = x / r.factor;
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
    }
    return r;
}

// Degrees, in [-45, 45): the turn, modulo a right angle, at which the
// copy's edges line up best. Each edge pixel is projected across and along
// the turned axes; lines of edges that run along an axis fall into few bins,
// so the sum of the squared bins peaks at the chart's tilt. Searched in
// steps of a fifth of a degree, then of a hundredth around the best.
double Tilt(const Reduced &r) {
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
        return 0.0;
    // A whole number, so that at no turn every edge falls on a bin.
    const double reach = std::ceil(std::hypot(double(r.width), double(r.height))) + 2;
    std::vector<double> across(std::size_t(2 * reach) + 3), along(across.size());
    const auto sharpness = [&](int hundredths) {
        const double t = hundredths / 100.0 * kPi / 180.0, cs = std::cos(t), sn = std::sin(t);
        std::fill(across.begin(), across.end(), 0.0);
        std::fill(along.begin(), along.end(), 0.0);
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
    int best = 0;
    double bestSharpness = sharpness(0);
    for (int h = -4500; h < 4500; h += 20) {
        const double value = sharpness(h);
        if (value > bestSharpness) {
            bestSharpness = value;
            best = h;
        }
    }
    const int coarse = best;
    for (int h = coarse - 19; h <= coarse + 19; ++h) {
        const double value = sharpness(h);
        if (value > bestSharpness) {
            bestSharpness = value;
            best = h;
        }
    }
    double tilt = best / 100.0;
    tilt -= 90.0 * std::round(tilt / 90.0);
    return tilt;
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

// Equally spaced lines: start, start + pitch, .. start + cells * pitch.
struct Lattice {
    double start = 0, pitch = 0;
    double contrast = 0; // how far the lines stand above the cell middles, 0 to 1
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

// Lines minus middles, and the contrast, of one lattice, each side by a
// low or high rank: a lattice whose outer lines are the strong edges of the paper but
// whose inner lines fall on nothing scores low. A line on the edge of the
// scan (when the copy is not turned) has no edge sum and counts neither
// way: the field may fill the scan.
double LatticeScore(const std::vector<double> &profile, bool scanEdges, unsigned cells, double start,
                    double pitch, double &contrast) {
    std::vector<double> lines, middles;
    const double last = double(profile.size() - 1);
    for (unsigned j = 0; j <= cells; ++j) {
        const double x = start + j * pitch;
        if (!scanEdges || (x >= 0.5 && x <= last - 0.5))
            lines.push_back(ProfileAt(profile, x));
    }
    for (unsigned j = 0; j < cells; ++j)
        middles.push_back(ProfileAt(profile, start + (j + 0.5) * pitch));
    contrast = 0;
    if (lines.size() + 1 < cells || lines.empty())
        return 0;
    const auto quartile = [](std::vector<double> &v, std::size_t at) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(at), v.end());
        return v[at];
    };
    // The weaker lines and the stronger middles count: an eighth of the
    // lines may be faint (neighbours of like colour), no more.
    const double line = quartile(lines, lines.size() / 8), middle = quartile(middles, middles.size() * 3 / 4);
    contrast = line > 0 ? (line - middle) / line : 0.0;
    return line - middle;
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

// The lattice of cells cells whose lines lie on the strongest edge sums:
// every pair of strong sums is tried as the outer lines, and the best is
// fitted through the peaks near each of its lines.
bool FindLattice(const std::vector<double> &profile, bool scanEdges, unsigned cells, Lattice &lattice) {
    std::vector<std::size_t> peaks;
    for (std::size_t k = 1; k + 1 < profile.size(); ++k)
        if (profile[k] > 0 && profile[k] >= profile[k - 1] && profile[k] > profile[k + 1])
            peaks.push_back(k);
    if (peaks.size() > kPeaksTried) {
        std::nth_element(peaks.begin(), peaks.begin() + std::ptrdiff_t(kPeaksTried), peaks.end(),
                         [&](std::size_t a, std::size_t b) { return profile[a] > profile[b]; });
        peaks.resize(kPeaksTried);
    }
    // The scan's own edges may be the field's.
    if (scanEdges) {
        peaks.push_back(0);
        peaks.push_back(profile.size() - 1);
    }
    std::sort(peaks.begin(), peaks.end());
    double bestScore = 0;
    bool found = false;
    for (std::size_t i = 0; i < peaks.size(); ++i)
        for (std::size_t j = i + 1; j < peaks.size(); ++j) {
            const double pitch = double(peaks[j] - peaks[i]) / cells;
            if (pitch < kMinimumPitch)
                continue;
            double contrast;
            const double score = LatticeScore(profile, scanEdges, cells, double(peaks[i]), pitch, contrast);
            if (score > bestScore) {
                bestScore = score;
                lattice = {double(peaks[i]), pitch, contrast};
                found = true;
            }
        }
    if (!found)
        return false;
    // Least squares through the peak near each line, weighted by its height.
    double sw = 0, sj = 0, sjj = 0, sp = 0, sjp = 0;
    for (unsigned j = 0; j <= cells; ++j) {
        double height;
        const double at =
            PeakNear(profile, lattice.start + j * lattice.pitch, std::max(1.0, lattice.pitch / 4), height);
        const double w = height * height;
        sw += w;
        sj += w * j;
        sjj += w * j * j;
        sp += w * at;
        sjp += w * j * at;
    }
    const double det = sw * sjj - sj * sj;
    if (det > 0) {
        const double pitch = (sw * sjp - sj * sp) / det, start = (sp - pitch * sj) / sw;
        double contrast;
        if (pitch >= kMinimumPitch &&
            LatticeScore(profile, scanEdges, cells, start, pitch, contrast) >= 0.9 * bestScore)
            lattice = {start, pitch, contrast};
    }
    return true;
}

// The field's box in the straightened copy with across cells along u and
// down cells along v.
struct Box {
    double u0, u1, v0, v1;
    double contrast;
};

bool FindBox(const Straightened &s, unsigned across, unsigned down, Box &box) {
    Lattice lu, lv;
    if (!FindLattice(s.AlongU(0, s.height), s.scanEdges, across, lu) ||
        !FindLattice(s.AlongV(0, s.width), !s.scanEdges ? false : true, down, lv))
        return false;
    // Again with the edges summed over the field only: labels, paper and a
    // frame beside it no longer count.
    for (int pass = 0; pass < 2; ++pass) {
        Lattice nu, nv;
        if (!FindLattice(s.AlongU(lv.start, lv.start + down * lv.pitch), s.scanEdges, across, nu) ||
            !FindLattice(s.AlongV(lu.start, lu.start + across * lu.pitch), s.scanEdges, down, nv))
            break;
        lu = nu;
        lv = nv;
    }
    box = {lu.start, lu.start + across * lu.pitch, lv.start, lv.start + down * lv.pitch,
           std::min(lu.contrast, lv.contrast)};
    return box.contrast >= kMinimumContrast;
}

std::vector<Patch> Measured(const imageio::Image &copy, const ChartLayout &layout, const Corners &corners,
                            const std::vector<Patch> &references, bool &ok) {
    ChartResult result;
    std::string error;
    ok = MeasureChartImage(copy, "", layout, &corners, references, result, error);
    return result.patches;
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

double Hundredths(double value) { return std::round(value * 100.0) / 100.0; }

} // namespace

std::string PlacementText(const ChartPlacement &placement) {
    return "turned " + std::to_string(placement.turn) + "\u00b0" +
           (placement.corners.mirrored ? ", mirrored" : "");
}

bool FindChart(const imageio::Image &image, const std::string &name, const ChartLayout &layout,
               const std::string &layoutName, const std::vector<Patch> &references, ChartSearch &search,
               std::string &error) {
    search = ChartSearch();
    const std::string none = "found no chart of layout " + layoutName + " in " + name;
    if (image.info.width < 2 || image.info.height < 2 || image.info.channels < 3) {
        error = none;
        return false;
    }
    const Reduced reduced = Reduce(image);
    const double tilt = Tilt(reduced);
    const Straightened straight(reduced, tilt);

    // The reduced copy as an image, for measuring each placement quickly.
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

    const unsigned down = layout.rows + unsigned(layout.strips.size());
    const double w = image.info.width, h = image.info.height;
    std::vector<std::vector<Patch>> measured;
    for (int sideways = 0; sideways < 2; ++sideways) {
        const unsigned across = sideways ? down : layout.columns, along = sideways ? layout.columns : down;
        Box box;
        if (!FindBox(straight, across, along, box))
            continue;
        // The box's corners clockwise from its top left, in the scan's pixels.
        const double bu[4] = {box.u0, box.u1, box.u1, box.u0}, bv[4] = {box.v0, box.v0, box.v1, box.v1};
        double qx[4], qy[4];
        for (int i = 0; i < 4; ++i) {
            straight.ToReduced(bu[i], bv[i], qx[i], qy[i]);
            qx[i] = Hundredths(std::min(std::max(qx[i] * reduced.factor, 0.0), w));
            qy[i] = Hundredths(std::min(std::max(qy[i] * reduced.factor, 0.0), h));
        }
        for (int mirrored = 0; mirrored < 2; ++mirrored)
            for (int half = 0; half < 2; ++half) {
                ChartPlacement placement;
                placement.turn = (sideways ? 90 : 0) + 180 * half;
                placement.tilt = tilt;
                placement.corners.mirrored = mirrored != 0;
                // The corner the chart's top left lies at, and the way round.
                const int first = (placement.turn / 90 + mirrored) % 4;
                for (int i = 0; i < 4; ++i) {
                    const int q = (first + (mirrored ? 4 - i : i)) % 4;
                    placement.corners.x[i] = qx[q];
                    placement.corners.y[i] = qy[q];
                }
                Corners inCopy = placement.corners;
                for (int i = 0; i < 4; ++i) {
                    inCopy.x[i] = std::min(inCopy.x[i] / reduced.factor, double(reduced.width));
                    inCopy.y[i] = std::min(inCopy.y[i] / reduced.factor, double(reduced.height));
                }
                bool ok;
                const std::vector<Patch> patches = Measured(copy, layout, inCopy, references, ok);
                if (!ok || patches.size() < 5)
                    continue;
                placement.score = Misfit(patches);
                search.candidates.push_back(placement);
            }
    }
    std::stable_sort(search.candidates.begin(), search.candidates.end(),
                     [](const ChartPlacement &a, const ChartPlacement &b) { return a.score < b.score; });
    if (search.candidates.empty() || !(search.candidates[0].score <= kMaximumMisfit * Spread(references))) {
        error = none;
        return false;
    }
    if (search.candidates.size() > 1 &&
        search.candidates[1].score < kAmbiguity * search.candidates[0].score) {
        // Named in a fixed order, whichever scored a hair better.
        const ChartPlacement *first = &search.candidates[0], *other = &search.candidates[1];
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
        return false;
    }
    return true;
}

} // namespace tintara::measure
