// tintara_samples: makes the bundled sample scans (a synthetic colour chart
// of patches and gradients, 8-bit or 16-bit) and before/after pictures that
// put a scan and its correction side by side (drawn by the plot library).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imageio/ImageIO.h"
#include "measure/ChartRenderer.h"
#include "measure/Measurements.h"
#include "measure/SyntheticScanner.h"
#include "profile/plot/BeforeAfter.h"

namespace {

using tintara::imageio::Image;
using tintara::imageio::ImageFormat;

constexpr std::uint32_t kChartWidth = 384;
constexpr std::uint32_t kChartHeight = 256;
// The columns and rows must divide the width and the patch area exactly: 384 / 6 gives cells 64
// pixels wide and 160 / 4 gives cells 40 high. With a remainder, the last pixels would index past
// the patch table.
constexpr std::uint32_t kPatchColumns = 6;
constexpr std::uint32_t kPatchRows = 4;
constexpr std::uint32_t kPatchAreaHeight = 160;
constexpr std::uint32_t kPatchBorder = 3;
// ChartPixel picks a band's content by its number, 0 to 5, so a change here needs a change in its
// switch too.
constexpr std::uint32_t kRampCount = 6;
constexpr double kChartDpi = 300.0;

// 24 patch colours, 8-bit R,G,B: skin, sky, foliage, primaries and
// secondaries, and a neutral row from white to black.
const std::uint8_t kPatches[kPatchColumns * kPatchRows][3] = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52}};

// Fully saturated hue h in [0, 1), each channel in [0, 1].
void Hue(double h, double rgb[3]) {
    // Each channel is the same trapezoid over the hue circle, shifted by 0, 4 or 2 sixths: 1 while
    // k is 4 or more, 0 while k is between 1 and 3, and sloping in between. Hue 0 comes out yellow
    // (1, 1, 0), 1/6 green and 1/2 blue. The fmod wraps, so h = 1 gives yellow again.
    for (int c = 0; c < 3; ++c) {
        double k = std::fmod(h * 6.0 + (c == 0 ? 0.0 : c == 1 ? 4.0 : 2.0), 6.0);
        double v = 1.0 - std::fmax(0.0, std::fmin(std::fmin(k, 4.0 - k), 1.0));
        rgb[c] = v;
    }
}

// Chart pixel (x, y) as three values in [0, 1].
void ChartPixel(std::uint32_t x, std::uint32_t y, double rgb[3]) {
    // Dividing by the width less one makes the last column exactly 1, so the ramps reach full
    // value at the right edge.
    const double t = double(x) / (kChartWidth - 1);
    if (y < kPatchAreaHeight) {
        const std::uint32_t pw = kChartWidth / kPatchColumns, ph = kPatchAreaHeight / kPatchRows;
        const std::uint32_t px = x % pw, py = y % ph;
        // The border is taken from all four sides of a cell, which leaves 58 by 34 pixels of patch
        // colour in a 64 by 40 cell. Neighbouring patches are thus 6 dark pixels apart.
        if (px < kPatchBorder || py < kPatchBorder || px >= pw - kPatchBorder || py >= ph - kPatchBorder) {
            rgb[0] = rgb[1] = rgb[2] = 0.1;
            return;
        }
        // The table is read row by row. Pixel (70, 50) lies in cell row 50 / 40 = 1 and column 70
        // / 64 = 1, so it takes entry 1 * 6 + 1 = 7.
        const std::uint8_t *patch = kPatches[(y / ph) * kPatchColumns + x / pw];
        for (int c = 0; c < 3; ++c)
            rgb[c] = patch[c] / 255.0;
        return;
    }
    // Multiplying before the integer division keeps the band number exact: the 96 rows make six
    // bands of 16, row 176 starts band 1, and the last row, 255, gives 95 * 6 / 96 = 5.
    const std::uint32_t ramp = (y - kPatchAreaHeight) * kRampCount / (kChartHeight - kPatchAreaHeight);
    // Runs from 0 to 1 over all six bands together, not within one band; the fade in the last band
    // depends on that.
    const double s = double(y - kPatchAreaHeight) / (kChartHeight - kPatchAreaHeight - 1);
    switch (ramp) {
    case 0:
    case 1:
    case 2:
        rgb[0] = rgb[1] = rgb[2] = 0.0;
        // The band number doubles as the channel index, so bands 0, 1 and 2 ramp red, green and
        // blue.
        rgb[ramp] = t;
        return;
    case 3:
        rgb[0] = rgb[1] = rgb[2] = t;
        return;
    case 4:
        Hue(t, rgb);
        return;
    default:
        // Hue across, fading towards white down the band.
        Hue(t, rgb);
        // The last band starts at s = 80 / 95, about 0.842, and ends at 1, so the share of white
        // grows from about 0.17 to 0.8. It stays within 0 and 1 for these chart sizes; other band
        // heights or counts need other constants.
        for (int c = 0; c < 3; ++c)
            rgb[c] = rgb[c] + (1.0 - rgb[c]) * (s - 0.8) * 4.0;
        return;
    }
}

// An RGB scan as the samples come: deflate, 300 dpi, upright, described.
Image NewScan(std::uint32_t width, std::uint32_t height, std::uint32_t bits, const std::string &description) {
    Image image;
    image.info.format = bits == 8 ? ImageFormat::Png : ImageFormat::Tiff;
    image.info.width = width;
    image.info.height = height;
    image.info.bitsPerSample = bits;
    image.info.channels = 3;
    image.info.tiffCompression = 8; // deflate
    auto &meta = image.info.metadata;
    meta.hasResolution = true;
    meta.xResolution = meta.yResolution = kChartDpi;
    meta.resolutionUnit = tintara::imageio::ResolutionUnit::Inch;
    meta.orientation = 1;
    meta.Set("Description", description);
    // RowBytes describes a row of the image set up above, so the size, depth and channels have to
    // be filled in before the buffer is sized.
    image.pixels.resize(image.info.RowBytes() * height);
    return image;
}

// Evaluates ChartPixel for every pixel and scales the result to the full range of the depth, so
// the 8-bit and the 16-bit chart show the same picture and differ in rounding alone. A value of
// 0.5 becomes 128 in one and 32768 in the other.
Image MakeChart(std::uint32_t bits) {
    Image image = NewScan(kChartWidth, kChartHeight, bits,
                          "Synthetic colour chart: 24 patches, R/G/B/grey ramps, hue sweeps (" +
                              std::to_string(bits) + "-bit)");
    const double full = bits == 8 ? 255.0 : 65535.0;
    for (std::uint32_t y = 0; y < kChartHeight; ++y)
        for (std::uint32_t x = 0; x < kChartWidth; ++x) {
            double rgb[3];
            ChartPixel(x, y, rgb);
            for (int c = 0; c < 3; ++c) {
                double v = std::fmin(1.0, std::fmax(0.0, rgb[c]));
                // Counts samples, not bytes; the 16-bit branch doubles it to get the byte offset.
                std::size_t i = (std::size_t(y) * kChartWidth + x) * 3 + c;
                if (bits == 8) {
                    image.pixels[i] = static_cast<std::uint8_t>(std::lround(v * full));
                } else {
                    std::uint16_t s = static_cast<std::uint16_t>(std::lround(v * full));
                    // The buffer holds bytes, so the sample is copied in the machine's own byte
                    // order rather than written through a cast pointer.
                    std::memcpy(&image.pixels[2 * i], &s, 2);
                }
            }
        }
    return image;
}

// xorshift64: fast and the same on every platform.
constexpr std::uint64_t kXorshiftSeed = 0x9E3779B97F4A7C15ull;
// Advances the caller's state and returns it. The state must not start at zero, because the shifts
// and xors would keep it there; from any other value it never reaches zero, as each step can be
// undone.
std::uint64_t Xorshift(std::uint64_t &state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Writes an image row by row, fill making each row, so that an image of any
// size needs memory for one row only.
bool WriteRowByRow(const std::string &path, const tintara::imageio::ImageInfo &info,
                   const tintara::imageio::WriteOptions &options, std::string &error,
                   const std::function<void(std::uint32_t, std::vector<std::uint8_t> &)> &fill) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": cannot open for writing";
        return false;
    }
    auto writer = tintara::imageio::CreateImageWriter(file, path, info, options, error);
    // One buffer serves all rows, so fill has to set every byte or the previous row shows through.
    // Rows are asked for once each, from 0 upwards, which lets fill carry a generator's state from
    // row to row.
    std::vector<std::uint8_t> row(info.RowBytes());
    bool ok = writer != nullptr;
    for (std::uint32_t y = 0; ok && y < info.height; ++y) {
        fill(y, row);
        ok = writer->WriteRows(row.data(), 1, error);
    }
    ok = ok && writer->Finish(error);
    // The writer is destroyed before the stream it was given is closed, on the failure paths too.
    writer.reset();
    // Buffered data may reach the disk only at the close, so its result counts as part of the
    // write. An earlier error is kept, since it tells more than the failed close.
    if (std::fclose(file) != 0 && ok) {
        error = path + ": write failed";
        ok = false;
    }
    return ok;
}

// Random pixels, for benchmarks and soak runs.
bool Noise(std::uint32_t width, std::uint32_t height, std::uint32_t bits, const std::string &path,
           std::string &error) {
    tintara::imageio::ImageInfo info;
    info.width = width;
    info.height = height;
    info.bitsPerSample = bits;
    info.channels = 3;
    tintara::imageio::WriteOptions options;
    if (!tintara::imageio::FormatFromExtension(path, options.format))
        options.format = ImageFormat::Pnm;
    info.format = options.format;
    options.compression = tintara::imageio::Compression::None;
    // The fixed seed makes the pixels repeatable: the same size and depth give the same bytes on
    // each run.
    std::uint64_t state = kXorshiftSeed;
    return WriteRowByRow(path, info, options, error, [&](std::uint32_t, std::vector<std::uint8_t> &row) {
        // Each byte is the top 8 bits of a draw of its own, so a 16-bit sample uses two draws and
        // the depth needs no separate case.
        for (std::uint8_t &byte : row)
            byte = static_cast<std::uint8_t>(Xorshift(state) >> 56);
    });
}

// The scan of an IT8-like target as the synthetic flatbed delivers it: an
// IT8.7/2 print in its real geometry (rows A to L of 22 patches, the grey
// scale a row below them, two rows tall and wider than the field), with its
// row and column labels and a title on the paper, laid a little askew on the
// scanner's lid, 16 bits, with a little sensor noise; and the target's
// reference file (Lab D50), as a maker ships it beside the chart.
// The bundled sample's sizes; other sizes (a large scan to time the chart
// finder on) are given on the command line.
constexpr std::uint32_t kIt8SampleCell = 24;   // pixels a patch side
constexpr std::uint32_t kIt8SampleMargin = 30; // paper round the field
constexpr double kIt8Noise = 0.5;              // codes of 8 bits
constexpr double kIt8Tilt = 0.4;               // degrees
constexpr std::uint32_t kIt8Seed = 11;

bool It8Chart(const std::string &scanPath, const std::string &referencePath, std::uint32_t kIt8Cell,
              std::uint32_t kIt8Margin, std::string &error) {
    namespace measure = tintara::measure;
    measure::ChartLayout layout;
    if (!measure::ParseChartLayout("it8", layout, error))
        return false;
    std::vector<measure::Patch> patches = measure::It8LikeTarget(static_cast<unsigned>(layout.CellCount()), kIt8Seed);
    std::vector<measure::Patch> scanned = patches;
    measure::ScanPatches(measure::DefaultFlatbed(), scanned, 0.0, kIt8Seed);
    // Each box of the layout in its colour.
    std::vector<measure::Patch> colours;
    for (const measure::ChartBox &box : measure::LayoutBoxes(layout))
        for (const measure::Patch &patch : scanned)
            if (patch.name == box.name)
                colours.push_back(patch);
    measure::ChartScene scene;
    scene.patch = kIt8Cell;
    scene.tilt = kIt8Tilt;
    scene.card[0] = 0.93;
    scene.card[1] = 0.92;
    scene.card[2] = 0.89;
    scene.cardMargin = double(kIt8Margin) / kIt8Cell;
    scene.labels = scene.title = true;
    scene.noise = kIt8Noise;
    scene.seed = kIt8Seed;
    const measure::RenderedChart rendered = measure::RenderChartScan(layout, colours, scene);
    Image image = NewScan(rendered.image.info.width, rendered.image.info.height, 16,
                          "Uncorrected scan of an IT8-like target (synthetic flatbed); patch field at " +
                              measure::CornersText(rendered.corners));
    image.pixels = rendered.image.pixels;
    tintara::imageio::WriteOptions options;
    options.format = ImageFormat::Tiff;
    options.compression = tintara::imageio::Compression::Deflate;
    if (!tintara::imageio::WriteImage(scanPath, image, options, error))
        return false;

    std::FILE *file = std::fopen(referencePath.c_str(), "wb");
    if (!file) {
        error = referencePath + ": cannot open for writing";
        return false;
    }
    std::fprintf(file, "IT8.7/2\nORIGINATOR \"tintara_samples\"\nDESCRIPTOR \"IT8-like target, reference Lab D50\"\n"
                       "NUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
                       "NUMBER_OF_SETS %zu\nBEGIN_DATA\n",
                 patches.size());
    for (const measure::Patch &patch : patches) {
        char line[128];
        // Fixed notation with a full stop whatever the locale: two decimals
        // are what makers print, and finer than any measurement.
        const long l = std::lround(patch.lab[0] * 100), a = std::lround(patch.lab[1] * 100),
                   b = std::lround(patch.lab[2] * 100);
        auto part = [](long v, char *out) {
            std::snprintf(out, 24, "%s%ld.%02ld", v < 0 ? "-" : "", std::labs(v) / 100, std::labs(v) % 100);
        };
        char tl[24], ta[24], tb[24];
        part(l, tl);
        part(a, ta);
        part(b, tb);
        std::snprintf(line, sizeof line, "%s %s %s %s\n", patch.name.c_str(), tl, ta, tb);
        std::fputs(line, file);
    }
    std::fputs("END_DATA\n", file);
    if (std::fclose(file) != 0) {
        error = referencePath + ": write failed";
        return false;
    }
    return true;
}

// A scan as a sensor gives it: smooth gradients with noise in the low bits
// (the lowest 7 of 16, or the lowest 2 of 8), written row by row in the
// format of the name and the compression asked for, for the benchmarks.
bool Scan(std::uint32_t width, std::uint32_t height, std::uint32_t bits, tintara::imageio::Compression compression,
          const std::string &path, std::string &error) {
    tintara::imageio::ImageInfo info;
    info.width = width;
    info.height = height;
    info.bitsPerSample = bits;
    info.channels = 3;
    info.metadata.hasResolution = true;
    info.metadata.xResolution = info.metadata.yResolution = 2400.0;
    info.metadata.resolutionUnit = tintara::imageio::ResolutionUnit::Inch;
    tintara::imageio::WriteOptions options;
    if (!tintara::imageio::FormatFromExtension(path, options.format))
        options.format = ImageFormat::Tiff;
    info.format = options.format;
    options.compression = compression;
    options.predictor = tintara::imageio::Predictor::None;
    options.threads = 8;
    std::uint64_t state = kXorshiftSeed;
    const std::uint32_t noiseBits = bits == 16 ? 7 : 2;
    // Leaves room for the noise on top of the gradient. The gradients stay below 0.9, so a 16-bit
    // sample is at most about 58866 + 127 and an 8-bit one about 225 + 3, and the casts below cut
    // nothing off.
    const double top = bits == 16 ? 65535.0 - (1u << noiseBits) : 255.0 - (1u << noiseBits);
    return WriteRowByRow(path, info, options, error, [&](std::uint32_t y, std::vector<std::uint8_t> &row) {
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::uint32_t c = 0; c < 3; ++c) {
                // One draw a sample at either depth; the shift below keeps its top 7 bits (0 to
                // 127) or top 2 bits (0 to 3). The noise is added to the gradient, so it can carry
                // into the higher bits.
                const std::uint64_t random = Xorshift(state);
                const double u = double(x) / width, v = double(y) / height;
                const double smooth = c == 0 ? 0.2 + 0.6 * u : c == 1 ? 0.3 + 0.5 * v : 0.1 + 0.4 * (u + v);
                const std::uint32_t value = static_cast<std::uint32_t>(smooth * top) +
                                            static_cast<std::uint32_t>(random >> (64 - noiseBits));
                const std::size_t at = (std::size_t(x) * 3 + c) * (bits / 8);
                if (bits == 16) {
                    const std::uint16_t sample = static_cast<std::uint16_t>(value);
                    std::memcpy(&row[at], &sample, 2);
                } else {
                    row[at] = static_cast<std::uint8_t>(value);
                }
            }
    });
}

int Usage() {
    std::fputs("usage: tintara_samples chart 8|16 OUTPUT\n"
               "       tintara_samples beforeafter SCAN CORRECTED PROFILE OUTPUT.png [TITLE]\n"
               "       tintara_samples noise WIDTH HEIGHT 8|16 OUTPUT\n"
               "       tintara_samples it8chart SCAN.tif REFERENCE.txt [CELL MARGIN]\n"
               "       tintara_samples scan WIDTH HEIGHT 8|16 none|lzw|deflate OUTPUT\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    std::string error;
    bool ok = false;
    if (command == "chart" && argc == 4) {
        const std::string bits = argv[2];
        if (bits != "8" && bits != "16")
            return Usage();
        Image chart = MakeChart(bits == "8" ? 8 : 16);
        tintara::imageio::WriteOptions options;
        if (!tintara::imageio::FormatFromExtension(argv[3], options.format))
            options.format = ImageFormat::Tiff;
        options.compression = tintara::imageio::Compression::Deflate;
        ok = tintara::imageio::WriteImage(argv[3], chart, options, error);
    } else if (command == "noise" && argc == 6) {
        const unsigned long width = std::strtoul(argv[2], nullptr, 10);
        const unsigned long height = std::strtoul(argv[3], nullptr, 10);
        const std::string bits = argv[4];
        if (width < 1 || height < 1 || width > tintara::imageio::kMaxDimension ||
            height > tintara::imageio::kMaxDimension || (bits != "8" && bits != "16"))
            return Usage();
        ok = Noise(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                   bits == "8" ? 8 : 16, argv[5], error);
    } else if (command == "it8chart" && (argc == 4 || argc == 6)) {
        const unsigned long cell = argc == 6 ? std::strtoul(argv[4], nullptr, 10) : kIt8SampleCell;
        const unsigned long margin = argc == 6 ? std::strtoul(argv[5], nullptr, 10) : kIt8SampleMargin;
        if (cell < 1 || cell > 2000 || margin > 20000)
            return Usage();
        ok = It8Chart(argv[2], argv[3], static_cast<std::uint32_t>(cell), static_cast<std::uint32_t>(margin), error);
    } else if (command == "scan" && argc == 7) {
        const unsigned long width = std::strtoul(argv[2], nullptr, 10);
        const unsigned long height = std::strtoul(argv[3], nullptr, 10);
        const std::string bits = argv[4], codec = argv[5];
        if (width < 1 || height < 1 || width > tintara::imageio::kMaxDimension ||
            height > tintara::imageio::kMaxDimension || (bits != "8" && bits != "16") ||
            (codec != "none" && codec != "lzw" && codec != "deflate"))
            return Usage();
        const auto compression = codec == "none"  ? tintara::imageio::Compression::None
                                 : codec == "lzw" ? tintara::imageio::Compression::Lzw
                                                  : tintara::imageio::Compression::Deflate;
        ok = Scan(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), bits == "8" ? 8 : 16,
                  compression, argv[6], error);
    } else if (command == "beforeafter" && argc == 6) {
        ok = tintara::plot::WriteBeforeAfter(argv[2], argv[3], argv[4], argv[5], error);
    } else if (command == "beforeafter" && argc == 7) {
        ok = tintara::plot::WriteBeforeAfter(argv[2], argv[3], argv[4], argv[5], error, argv[6]);
    } else {
        return Usage();
    }
    if (!ok) {
        std::fprintf(stderr, "tintara_samples: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
