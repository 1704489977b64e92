// The fit's chart measurement on small arbitrary scans: the chart finder and
// the measurement of each cell, for each chart layout, against a fixed
// reference. The input is a tiny image: its first bytes choose the layout,
// the size (at most 64 x 64), the depth, an alpha channel and the corners
// of the patch field; the pixels repeat the rest of the bytes. Whatever the
// pixels, a measurement either refuses with a message or gives patches of
// named cells with RGB inside the unit range, and a found chart lies at
// finite corners, turned a quarter at a time.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/ImageIO.h"
#include "measure/ChartFinder.h"
#include "measure/Measurements.h"
#include "measure/SyntheticScanner.h"

namespace {

namespace imageio = tintara::imageio;
namespace measure = tintara::measure;

// The detail follows a colon only when it isn't empty. Aborting makes the fuzzer record the
// current input as a crash, so a broken rule can't pass as a normal return.
[[noreturn]] void Fail(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

// The layout name serves twice: as the text that ParseChartLayout reads and as the chart name
// handed to the finder. The layout itself stays empty until Charts() fills it.
struct Chart {
    const char *layoutName;
    measure::ChartLayout layout;
    std::vector<measure::Patch> references;
};

// The grid's references are numbered, so they go to the cells by position.
std::vector<measure::Patch> NumberedReferences(std::size_t count) {
    // The count must not exceed the number of patches ColorChecker24() returns, because the
    // iterator range isn't checked. Each patch keeps its Lab values and loses only its name: the
    // first becomes "1".
    std::vector<measure::Patch> checker = measure::ColorChecker24();
    std::vector<measure::Patch> numbered(checker.begin(), checker.begin() + count);
    for (std::size_t i = 0; i < count; ++i)
        numbered[i].name = std::to_string(i + 1);
    return numbered;
}

// The charts are built and parsed on the first call, then shared unchanged by later inputs, so
// references into the vector stay valid.
const std::vector<Chart> &Charts() {
    static const std::vector<Chart> charts = [] {
        std::vector<Chart> made = {{"colorchecker24", {}, measure::ColorChecker24()},
                                   {"it8", {}, measure::It8LikeTarget(288, 1)},
                                   {"grid:3x2", {}, NumberedReferences(6)}};
        for (Chart &chart : made) {
            std::string error;
            if (!measure::ParseChartLayout(chart.layoutName, chart.layout, error))
                Fail("a fixed layout does not parse", error);
        }
        return made;
    }();
    return charts;
}

// The header holds the chart choice, the width, the height and the flags, one byte each.
constexpr std::size_t kHeaderBytes = 4;
// Four corners, each an x byte followed by a y byte.
constexpr std::size_t kCornerBytes = 8;
constexpr unsigned kMaxSide = 64;

// The comparison is exact, with no tolerance: a measured patch must carry its reference's Lab
// values unchanged.
bool SameLab(const measure::Patch &a, const measure::Patch &b) {
    return a.lab[0] == b.lab[0] && a.lab[1] == b.lab[1] && a.lab[2] == b.lab[2];
}

void CheckResult(const Chart &chart, const imageio::Image &image, const measure::ChartResult &result) {
    if (result.patches.empty() || result.patches.size() > result.cellCount)
        Fail("a measurement gave no patches, or more than the layout's cells", chart.layoutName);
    if (result.cellCount != chart.layout.CellCount() || result.referenceCount != chart.references.size() ||
        result.referencesUnused > result.referenceCount || result.cellsWithoutReference > result.cellCount)
        Fail("the counts of cells and references disagree with the layout", chart.layoutName);
    if (result.bitsPerSample != image.info.bitsPerSample)
        Fail("the measurement reports another depth", chart.layoutName);
    if (result.flagged.size() != result.flagReasons.size())
        Fail("flagged cells and their reasons differ in number", chart.layoutName);
    if (result.flagged.size() != result.flagKinds.size())
        Fail("flagged cells and their kinds differ in number", chart.layoutName);
    for (const measure::Patch &patch : result.patches) {
        // The range tests here and for the spread are negated, so a NaN, which fails every
        // comparison, is reported too.
        for (int c = 0; c < 3; ++c)
            if (!(patch.rgb[c] >= 0.0 && patch.rgb[c] <= 1.0))
                Fail("a patch's RGB lies outside 0..1", patch.name);
        if (!(patch.spread >= 0.0 && patch.spread <= 1.0))
            Fail("a patch's spread lies outside 0..1", patch.name);
        // The name and the Lab values must match within one and the same reference; a name from
        // one and a colour from another don't count.
        bool referenced = false;
        for (const measure::Patch &reference : chart.references)
            referenced = referenced || (reference.name == patch.name && SameLab(reference, patch));
        if (!referenced)
            Fail("a patch is not one of the references", patch.name);
    }
}

// Null corners mean that none are supplied. A refusal is an acceptable outcome as long as it
// leaves a message.
void Measure(const Chart &chart, const imageio::Image &image, const measure::Corners *corners) {
    measure::ChartResult result;
    std::string error;
    if (measure::MeasureChartImage(image, "scan", chart.layout, corners, chart.references, result, error))
        CheckResult(chart, image, result);
    else if (error.empty())
        Fail("a measurement refused without a message", chart.layoutName);
}

void Find(const Chart &chart, const imageio::Image &image) {
    measure::ChartSearch search;
    std::string error;
    if (!measure::FindChart(image, "scan", chart.layout, chart.layoutName, chart.references, search, error, 1)) {
        if (error.empty())
            Fail("the chart finder refused without a message", chart.layoutName);
        return;
    }
    if (search.candidates.empty())
        Fail("the chart finder found a chart without a placement", chart.layoutName);
    for (const measure::ChartPlacement &placement : search.candidates) {
        for (int i = 0; i < 4; ++i)
            if (!std::isfinite(placement.corners.x[i]) || !std::isfinite(placement.corners.y[i]))
                Fail("a placement's corners are not finite", chart.layoutName);
        // The accepted turns are 0, 90, 180 and 270; a full turn of 360 must be given as 0.
        if (placement.turn % 90 != 0 || placement.turn < 0 || placement.turn >= 360)
            Fail("a placement is turned other than a quarter at a time", chart.layoutName);
        if (!std::isfinite(placement.tilt) || !(placement.score >= 0.0))
            Fail("a placement's tilt or score is not a finite number", chart.layoutName);
    }
    // Every candidate has been checked by now, but only the first is measured, which feeds the
    // finder's own corners back into the measurement.
    Measure(chart, image, &search.candidates.front().corners);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < kHeaderBytes)
        return 0;
    // The remainder keeps any byte inside the list: with three charts, a first byte of 4 selects
    // index 1, the it8 layout.
    const Chart &chart = Charts()[data[0] % Charts().size()];
    // Bit 0 selects 16-bit samples, bit 1 corners, bit 2 alpha and bit 3 mirrored corners. A value
    // of 11 (8 + 2 + 1) gives a 16-bit image without alpha and with mirrored corners.
    const std::uint8_t flags = data[3];
    const bool sixteen = flags & 1, withCorners = flags & 2, alpha = flags & 4;

    imageio::Image image;
    image.info.format = imageio::ImageFormat::Png;
    // Adding one after the remainder rules out an empty image: a byte of 63 gives 64 pixels and a
    // byte of 64 gives 1.
    image.info.width = 1 + data[1] % kMaxSide;
    image.info.height = 1 + data[2] % kMaxSide;
    image.info.bitsPerSample = sixteen ? 16 : 8;
    image.info.channels = alpha ? 4 : 3;
    if (alpha)
        image.info.extras = {imageio::ExtraKind::UnassociatedAlpha};

    std::size_t at = kHeaderBytes;
    measure::Corners corners;
    // If the input is too short for the corners, they keep their initial state and the bytes after
    // the header become pixels instead.
    if (withCorners && size >= at + kCornerBytes) {
        // Corners from a little outside the image to a little beyond it.
        for (int i = 0; i < 4; ++i) {
            // For a width of 64, byte 0 gives -8 and byte 255 gives 72, an eighth of the width
            // beyond either edge.
            corners.x[i] = (data[at + 2 * i] / 255.0) * 1.25 * image.info.width - 0.125 * image.info.width;
            corners.y[i] = (data[at + 2 * i + 1] / 255.0) * 1.25 * image.info.height - 0.125 * image.info.height;
        }
        corners.mirrored = flags & 8;
        at += kCornerBytes;
    }
    // The size follows from the width, height, depth and channels, so those must be set before
    // this.
    image.pixels.resize(image.info.RowBytes() * image.info.height);
    const std::size_t pixelBytes = size - at;
    // The bytes left after the header and any corners repeat until the image is full. With none
    // left the image is all zeros, and the test also avoids a remainder by zero.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = pixelBytes ? data[at + i % pixelBytes] : 0;

    // The mirrored flag must already be set, since it belongs to the corners being tested. Corners
    // that fail the test are dropped and the chart is measured without any.
    if (withCorners && measure::CornersConvex(corners))
        Measure(chart, image, &corners);
    else if (withCorners)
        Measure(chart, image, nullptr);
    else {
        // Without requested corners, both routes run on the same image: a measurement given none,
        // then the finder followed by a measurement at its first placement.
        Measure(chart, image, nullptr);
        Find(chart, image);
    }
    return 0;
}
