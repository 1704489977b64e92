// The scene is drawn in the chart's own frame (the patch field at [0, W] x
// [0, H] pixels, y down) and carried into the scan by a mirror, a turn and a
// tilt about the field's centre; each pixel is the mean of 2 x 2 points, so
// that edges blur a little as a lens blurs them.
#include "measure/ChartRenderer.h"

#include "measure/PatchNames.h"
#include "measure/SyntheticScanner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace tintara::measure {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Colour {
    double r, g, b;
};
constexpr Colour kLid = {0.30, 0.31, 0.34};
constexpr Colour kPaper = {0.93, 0.92, 0.89};
constexpr Colour kInk = {0.12, 0.11, 0.10};
constexpr Colour kMount = {0.04, 0.04, 0.045};
constexpr Colour kBacklight = {0.96, 0.96, 0.95};

// A pseudo-random number in [0, 1) fixed by its arguments.
double Hash(std::int64_t a, std::int64_t b, std::uint32_t seed) {
    // The multipliers keep neighbouring cells from getting neighbouring seeds, and negative
    // arguments wrap to large unsigned values. The result depends on nothing else, so the
    // sub-points and pixels that fall in one glyph cell agree on whether it holds ink.
    NoiseSource source(std::uint64_t(a) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(b) * 0xC2B2AE3D27D4EB4Full ^ seed);
    return source.Uniform();
}

// Half open, so boxes that touch share no point. Scene::At also uses it to test one axis alone,
// passing 0 against -1 and 1 for the other.
bool Inside(double x, double y, double x0, double y0, double x1, double y1) {
    return x >= x0 && x < x1 && y >= y0 && y < y1;
}

// A letter-like mark in the box: a ring, so that it has inner edges too.
bool Letter(double x, double y, double x0, double y0, double w, double h) {
    if (!Inside(x, y, x0, y0, x0 + w, y0 + h))
        return false;
    // The stroke is at least one pixel: a 6 x 8 mark gets 1.32. In a box no wider than two strokes
    // the inner box is empty and the mark comes out solid.
    const double t = std::max(1.0, 0.22 * std::min(w, h));
    return !Inside(x, y, x0 + t, y0 + t, x0 + w - t, y0 + h - t);
}

// Answers what colour lies at a point of the chart's frame. The constructor fixes the scale and
// sorts the boxes into buckets; Extent then tells how far the scene reaches and At is asked for
// each sub-point. It keeps references to the scene and the colours, so both must outlive it, but
// has its own copy of the boxes.
class Scene {
public:
    Scene(const ChartLayout &layout, const std::vector<Patch> &colours, const ChartScene &scene)
        : m_scene(scene), m_boxes(LayoutBoxes(layout)), m_colours(colours) {
        double aspect = layout.aspect;
        // Without a positive aspect the cells are taken as square: a 6 x 4 grid gets 1.5. The max
        // keeps the divisor from being zero.
        if (!(aspect > 0))
            aspect = double(layout.columns) / double(std::max(1u, layout.rows + unsigned(layout.strips.size())));
        // H = 1, W = aspect; then scaled so the narrowest box side is scene.patch.
        double smallest = 1e9;
        for (const ChartBox &b : m_boxes)
            smallest = std::min({smallest, (b.u1 - b.u0) * aspect, b.v1 - b.v0});
        // For that 6 x 4 grid each box measures 0.25 both ways in these units, so a patch of 20
        // gives a scale of 80 and a field of 120 x 80 pixels.
        const double scale = scene.patch / smallest;
        width = aspect * scale;
        height = scale;
        p = scene.patch;
        cm = scene.cardMargin * p;
        // Buckets of boxes, so that each point looks at a few.
        for (std::size_t i = 0; i < m_boxes.size(); ++i) {
            const ChartBox &b = m_boxes[i];
            // A box is entered in each bucket it touches, since a point looks only in its own. An
            // edge at exactly 1 falls in bucket 64, past the table, and is skipped by the range
            // test.
            for (int by = Bucket(b.v0); by <= Bucket(b.v1); ++by)
                for (int bx = Bucket(b.u0); bx <= Bucket(b.u1); ++bx)
                    if (bx >= 0 && by >= 0 && bx < kBuckets && by < kBuckets)
                        m_buckets[std::size_t(by * kBuckets + bx)].push_back(i);
        }
        for (const ChartBox &b : m_boxes) {
            bool left = true, top = true;
            // A box gets a row label when no other box ends to its left while overlapping it in
            // height, and a column label by the same rule upwards. This works for uneven layouts:
            // the IT8 chart gets 13 row labels, A1 to L1 and GS0. The 1e-9 lets touching boxes
            // count as neighbours when rounding makes their edges cross slightly.
            for (const ChartBox &o : m_boxes) {
                left = left && !(o.u1 <= b.u0 + 1e-9 && o.v0 < b.v1 && o.v1 > b.v0);
                top = top && !(o.v1 <= b.v0 + 1e-9 && o.u0 < b.u1 && o.u1 > b.u0);
            }
            if (left)
                m_rowLabels.push_back((b.v0 + b.v1) / 2 * height);
            if (top)
                m_columnLabels.push_back((b.u0 + b.u1) / 2 * width);
        }
    }

    // The scene's extent in the chart's frame.
    void Extent(double &x0, double &y0, double &x1, double &y1) const {
        // These extents must cover what At paints for the same surround, as the image is sized
        // from them alone.
        switch (m_scene.surround) {
        case ChartSurround::Fill:
            x0 = 0, y0 = 0, x1 = width, y1 = height;
            return;
        case ChartSurround::Page:
            // The wide right side holds the photograph, which At starts 1.2 p from the card and
            // makes 0.8 * height wide; the left and the bottom have room for text.
            x0 = -cm - 5 * p, y0 = -cm - 3 * p, x1 = width + cm + 2 * p + 0.9 * height, y1 = height + cm + 4 * p;
            return;
        case ChartSurround::Slide:
            // The mount ends 1.6 p outside the card, so 0.9 p of the light shows beyond it.
            x0 = -cm - 2.5 * p, y0 = -cm - 2.5 * p, x1 = width + cm + 2.5 * p, y1 = height + cm + 2.5 * p;
            return;
        case ChartSurround::Lid:
            break;
        }
        // Room is added on all four sides for a title, and for a ruler or frame. A patch of 20
        // with a margin of 12, a title and a ruler gives 12 + 32 + 24 + 30 = 98 pixels.
        const double around = cm + (m_scene.title ? 1.6 * p : 0) + (m_scene.ruler || m_scene.frame ? 1.2 * p : 0) +
                              1.5 * p;
        x0 = -around, y0 = -around, x1 = width + around, y1 = height + around;
    }

    // Paints from back to front, each later layer replacing the colour: surround, title, ruler,
    // frame, card with labels, patches. Changing the order changes what hides what.
    Colour At(double x, double y) const {
        const ChartScene &s = m_scene;
        Colour c = kLid;
        if (s.surround == ChartSurround::Page) {
            c = kPaper;
            // Lines of text left of the card and below it, and a photograph to
            // its right.
            const double line = 0.55 * p, glyph = 0.3 * p;
            // Text stops at the card's right edge, to leave that side to the photograph.
            const bool textArea = (x < -cm - 0.8 * p || y > height + cm + 1.8 * p) && x < width + cm;
            if (textArea) {
                // floor, not a cast, so that the lines and glyphs left of and above the origin
                // keep the same spacing.
                const auto row = std::int64_t(std::floor(y / line));
                const double inLine = y - double(row) * line;
                const auto col = std::int64_t(std::floor(x / glyph));
                if (inLine > 0.25 * line && inLine < 0.75 * line && Hash(row, col, s.seed) < 0.62 &&
                    x - double(col) * glyph < 0.75 * glyph)
                    c = kInk;
            }
            const double px0 = width + cm + 1.2 * p, py0 = -cm, pw = 0.8 * height, ph = height + 2 * cm;
            if (Inside(x, y, px0, py0, px0 + pw, py0 + ph)) {
                const double u = (x - px0) / pw, v = (y - py0) / ph;
                // The waves stay within 0.05 to 0.7, so no channel needs clamping; the two flat
                // rectangles below add straight edges and strong colours.
                c = {0.35 + 0.3 * std::sin(7 * u + 3 * v), 0.45 + 0.25 * std::cos(5 * v - 2 * u),
                     0.3 + 0.2 * std::sin(11 * u * v)};
                if (Inside(u, v, 0.2, 0.55, 0.55, 0.9))
                    c = {0.8, 0.25, 0.2};
                if (Inside(u, v, 0.6, 0.1, 0.85, 0.4))
                    c = {0.15, 0.2, 0.5};
            }
        } else if (s.surround == ChartSurround::Slide) {
            c = kBacklight;
            const double m = cm + 1.6 * p;
            if (Inside(x, y, -m, -m, width + m, height + m))
                c = kMount;
        }
        if (s.title && Inside(y, 0, -cm - 1.4 * p, -1, -cm - 0.7 * p, 1)) {
            const double glyph = 0.5 * p;
            const auto col = std::int64_t(std::floor(x / glyph));
            if (x >= 0 && x < 0.7 * width && Letter(x, y, double(col) * glyph, -cm - 1.4 * p, 0.4 * glyph, 0.7 * p))
                c = kInk;
        }
        if (s.ruler) {
            const double top = height + cm + 0.4 * p;
            if (x >= -cm && x < width + cm) {
                if (Inside(y, 0, top, -1, top + 0.06 * p + 1, 1))
                    c = kInk;
                const double tick = 0.37 * p;
                // x + cm is never negative here, so fmod measures from the ruler's left end. A
                // patch of 20 gives ticks 7.4 pixels apart, 6 long and 1 wide.
                if (Inside(y, 0, top, -1, top + 0.3 * p, 1) && std::fmod(x + cm, tick) < std::max(1.0, 0.05 * p))
                    c = kInk;
            }
        }
        if (s.frame) {
            // The ring starts 0.3 p outside the card, so the card painted next does not cover it.
            const double f0 = cm + 0.3 * p, f1 = f0 + std::max(1.5, 0.08 * p);
            if (Inside(x, y, -f1, -f1, width + f1, height + f1) && !Inside(x, y, -f0, -f0, width + f0, height + f0))
                c = kInk;
        }
        // With Fill the card has no edge: it covers each point the patches leave free, whatever
        // the margin.
        if (s.surround == ChartSurround::Fill || Inside(x, y, -cm, -cm, width + cm, height + cm)) {
            c = {s.card[0], s.card[1], s.card[2]};
            if (s.labels) {
                const double w = 0.3 * p, h = 0.4 * p;
                // The marks reach 0.55 p out from the field and are drawn only on the card, so a
                // cardMargin below 0.55 cuts them off.
                for (double at : m_rowLabels)
                    if (Letter(x, y, -0.55 * p, at - h / 2, w, h))
                        c = kInk;
                for (double at : m_columnLabels)
                    if (Letter(x, y, at - w / 2, -0.55 * p, w, h))
                        c = kInk;
            }
        }
        if (s.blank || x < 0 || y < 0 || x >= width || y >= height)
            return c;
        const double u = x / width, v = y / height;
        const int bx = std::min(kBuckets - 1, Bucket(u)), by = std::min(kBuckets - 1, Bucket(v));
        // Indices went into the buckets in layout order, so where boxes overlap the first in the
        // layout wins.
        for (std::size_t i : m_buckets[std::size_t(by * kBuckets + bx)]) {
            const ChartBox &b = m_boxes[i];
            if (u >= b.u0 && u < b.u1 && v >= b.v0 && v < b.v1) {
                // A box with no colour of its own shows the card.
                const double *rgb = i < m_colours.size() ? m_colours[i].rgb : nullptr;
                return rgb ? Colour{rgb[0], rgb[1], rgb[2]} : c;
            }
        }
        return c;
    }

    // All in pixels: the patch field's size, the narrowest patch side and the card's margin. The
    // constructor sets them, and RenderChartScan reads the first two.
    double width = 0, height = 0, p = 0, cm = 0;

private:
    static constexpr int kBuckets = 64;
    static int Bucket(double t) { return int(std::floor(t * kBuckets)); }
    const ChartScene &m_scene;
    std::vector<ChartBox> m_boxes;
    const std::vector<Patch> &m_colours;
    std::vector<std::size_t> m_buckets[kBuckets * kBuckets];
    std::vector<double> m_rowLabels, m_columnLabels;
};

} // namespace

RenderedChart RenderChartScan(const ChartLayout &layout, const std::vector<Patch> &colours, const ChartScene &s) {
    const Scene scene(layout, colours, s);
    // Turn and tilt are one rotation; with y down a positive angle turns clockwise.
    const double a = (s.turn + s.tilt) * kPi / 180.0, cs = std::cos(a), sn = std::sin(a);
    const double w = scene.width, h = scene.height;
    // Chart frame to image: about the field's centre, mirrored, then turned.
    const auto turned = [&](double x, double y, double &ix, double &iy) {
        double px = x - w / 2, py = y - h / 2;
        if (s.mirrored)
            px = -px;
        ix = px * cs - py * sn;
        iy = px * sn + py * cs;
    };
    double x0, y0, x1, y1;
    scene.Extent(x0, y0, x1, y1);
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    const double ex[4] = {x0, x1, x1, x0}, ey[4] = {y0, y0, y1, y1};
    // The four turned corners of the extent bound the whole turned scene, so their minima and
    // maxima give the image's size.
    for (int i = 0; i < 4; ++i) {
        double ix, iy;
        turned(ex[i], ey[i], ix, iy);
        minX = std::min(minX, ix);
        minY = std::min(minY, iy);
        maxX = std::max(maxX, ix);
        maxY = std::max(maxY, iy);
    }
    RenderedChart out;
    imageio::ImageInfo &info = out.image.info;
    const bool fill = s.surround == ChartSurround::Fill;
    // A Fill scan is rounded to the field itself. The others grow by twice the offset, so that the
    // shift in either direction cuts nothing off.
    info.width = std::uint32_t(fill ? std::round(maxX - minX) : std::ceil(maxX - minX + 2 * std::fabs(s.offsetX)));
    info.height = std::uint32_t(fill ? std::round(maxY - minY) : std::ceil(maxY - minY + 2 * std::fabs(s.offsetY)));
    info.bitsPerSample = s.bits == 8 ? 8 : 16;
    info.channels = 3;
    out.image.pixels.resize(info.RowBytes() * info.height);
    // An offset of 10 adds 20 before the scene and -10 adds nothing; in an image 20 larger either
    // puts the field 10 pixels from its centred place.
    const double ox = -minX + std::fabs(s.offsetX) + s.offsetX, oy = -minY + std::fabs(s.offsetY) + s.offsetY;
    const double fu[4] = {0, w, w, 0}, fv[4] = {0, 0, h, h};
    // The true corners go through the same mapping as the drawing, so corner 0 stays the layout's
    // top left even when it lands elsewhere in the image.
    for (int i = 0; i < 4; ++i) {
        turned(fu[i], fv[i], out.corners.x[i], out.corners.y[i]);
        out.corners.x[i] += ox;
        out.corners.y[i] += oy;
        if (fill) { // the field is the scan: its corners are the scan's
            // Clamped as well as rounded, because MeasureChartImage refuses a corner even slightly
            // outside the image.
            out.corners.x[i] = std::min(std::max(std::round(out.corners.x[i]), 0.0), double(info.width));
            out.corners.y[i] = std::min(std::max(std::round(out.corners.y[i]), 0.0), double(info.height));
        }
    }
    out.corners.mirrored = s.mirrored;
    // One stream serves the whole image, drawn pixel by pixel and channel by channel, so the order
    // of the loops is part of what makes a scene repeatable.
    NoiseSource noise(s.seed * 2654435761u + 17);
    const double full = info.bitsPerSample == 16 ? 65535.0 : 255.0;
    for (std::uint32_t y = 0; y < info.height; ++y)
        for (std::uint32_t x = 0; x < info.width; ++x) {
            double rgb[3] = {};
            for (int sy = 0; sy < 2; ++sy)
                for (int sx = 0; sx < 2; ++sx) {
                    // The four sub-points lie at a quarter and three quarters of the pixel each
                    // way.
                    const double dx = x + (sx + 0.5) / 2 - ox, dy = y + (sy + 0.5) / 2 - oy;
                    // The inverse of turned: the rotation is undone first and the mirror after it,
                    // the reverse of the order there.
                    double px = dx * cs + dy * sn, py = -dx * sn + dy * cs;
                    if (s.mirrored)
                        px = -px;
                    const Colour c = scene.At(px + w / 2, py + h / 2);
                    rgb[0] += c.r / 4;
                    rgb[1] += c.g / 4;
                    rgb[2] += c.b / 4;
                }
            // With a falloff of 0.25 the light is 1 at the top left, close to 0.875 at the other
            // two side corners and close to 0.75 at the bottom right.
            const double light = 1.0 - s.falloff * 0.5 * (double(x) / info.width + double(y) / info.height);
            for (int c = 0; c < 3; ++c) {
                double value = rgb[c] * light;
                if (s.noise > 0)
                    value += s.noise / 255.0 * noise.Gaussian();
                // Noise can push a value past either end, and the conversion to an unsigned code
                // below would then wrap.
                value = std::min(1.0, std::max(0.0, value));
                const std::size_t at = std::size_t(y) * info.RowBytes() + (std::size_t(x) * 3 + std::size_t(c)) * info.BytesPerSample();
                if (info.bitsPerSample == 16) {
                    const auto code = std::uint16_t(std::lround(value * full));
                    std::memcpy(out.image.pixels.data() + at, &code, 2);
                } else {
                    out.image.pixels[at] = std::uint8_t(std::lround(value * full));
                }
            }
        }
    return out;
}

void SetCard(ChartScene &scene, const double (&card)[3]) {
    for (int i = 0; i < 3; ++i)
        scene.card[i] = card[i];
}

bool MakeSceneTarget(const std::string &layoutName, std::uint32_t seed, SceneTarget &target, std::string &error) {
    target = {};
    if (!ParseChartLayout(layoutName, target.layout, error))
        return false;
    const std::vector<ChartBox> boxes = LayoutBoxes(target.layout);
    const std::vector<Patch> source =
        layoutName == "colorchecker24" ? ColorChecker24() : It8LikeTarget(unsigned(boxes.size()), seed);
    std::map<std::string, Patch> byName;
    for (const Patch &p : source)
        byName[NormalisePatchName(p.name)] = p;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto found = byName.find(NormalisePatchName(boxes[i].name));
        // A box whose name the target lacks takes the patch at its own position, starting over
        // when the source is shorter. It is a copy, so the renaming below leaves the source alone.
        Patch p = found != byName.end() ? found->second : source[i % source.size()];
        p.name = boxes[i].name;
        target.references.push_back(p);
    }
    // ScanPatches works on this copy, so the references keep their device-independent values and
    // both lists stay in box order.
    target.colours = target.references;
    ScanPatches(DefaultFlatbed(), target.colours, 0.0, 1);
    return true;
}

bool ThroughJpeg(const imageio::Image &scan, int quality, const std::string &path, imageio::Image &back,
                 std::string &error) {
    imageio::Image eight = scan;
    if (scan.info.bitsPerSample == 16) {
        eight.info.bitsPerSample = 8;
        // The bit depth has to be changed before this, since RowBytes depends on it.
        eight.pixels.resize(eight.info.RowBytes() * eight.info.height);
        for (std::size_t i = 0; i < eight.pixels.size(); ++i) {
            std::uint16_t v;
            std::memcpy(&v, scan.pixels.data() + 2 * i, 2);
            // Adding half the divisor rounds to nearest: 128 gives 0, 129 gives 1 and 65535 gives
            // 255. The products fit in 32 bits.
            eight.pixels[i] = std::uint8_t((v * 255u + 32767u) / 65535u);
        }
    }
    imageio::WriteOptions options;
    options.format = imageio::ImageFormat::Jpeg;
    options.quality = quality;
    // A failed write skips the read. The file is removed in each case, and a failure to remove it
    // is not reported.
    const bool ok = imageio::WriteImage(path, eight, options, error) && imageio::ReadImage(path, back, error);
    std::remove(path.c_str());
    return ok;
}

} // namespace tintara::measure
