// fitbench: the data side of the fit benchmark (scripts/bench-fit.sh).
//
//   fitbench split [--patches N] [--train K] [--noise S] [--seed X] TRAIN.ti3 HELD.ti3
//       an IT8-like target of N patches through the synthetic flatbed with
//       noise S, K random patches to train on and the rest held out
//   fitbench image HELD.ti3 OUT8 OUT16
//       the held-out device RGB as an 8-bit and a 16-bit image, one pixel a
//       patch in the file's order, as a scanner would deliver them
//   fitbench pixels IMAGE
//       the image's pixels on 0..1 as text, a line a pixel: the device RGB an
//       8-bit or 16-bit scan holds, for an ICC profile to be applied to
//   fitbench score-image --space S HELD.ti3 CORRECTED
//       CIEDE2000 between the reference and the corrected image's pixels (in
//       space S), one pixel a patch
//   fitbench score-lab HELD.ti3 LAB.txt
//       CIEDE2000 between the reference and Lab D50 values given as text,
//       three numbers a patch in the file's order ("-": standard input), as
//       an ICC profile gives them for the held-out device RGB
//
// A score prints "mean median p95 max" (base::Summarise).
#include "base/ErrorStats.h"
#include "colour/ColourSpace.h"
#include "imageio/ImageIO.h"
#include "measure/Measurements.h"
#include "measure/SyntheticScanner.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace tintara;

namespace {

int Usage() {
    std::fprintf(stderr, "usage: fitbench split [--patches N] [--train K] [--noise S] [--seed X] TRAIN.ti3 HELD.ti3\n"
                         "       fitbench image HELD.ti3 OUT8 OUT16\n"
                         "       fitbench pixels IMAGE\n"
                         "       fitbench score-image --space S HELD.ti3 CORRECTED\n"
                         "       fitbench score-lab HELD.ti3 LAB.txt\n");
    return 2;
}

int Fail(const std::string &message) {
    std::fprintf(stderr, "fitbench: %s\n", message.c_str());
    return 1;
}

bool ReadPatches(const std::string &path, std::vector<measure::Patch> &patches, std::string &error) {
    return measure::ReadMeasurementFiles({path}, measure::ReadOptions(), patches, error);
}

int PrintScore(const std::vector<measure::Patch> &patches, const std::vector<double> &lab) {
    std::vector<double> errors;
    for (std::size_t i = 0; i < patches.size(); ++i)
        errors.push_back(colour::DeltaE00(patches[i].lab, &lab[3 * i]));
    const base::ErrorStats stats = base::Summarise(errors);
    std::printf("%.3f %.3f %.3f %.3f\n", stats.mean, stats.median, stats.p95, stats.max);
    return 0;
}

int Split(int argc, char **argv) {
    unsigned patches = 2871, train = 288, seed = 7;
    double noise = 0.002;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 < argc && (arg == "--patches" || arg == "--train" || arg == "--seed" || arg == "--noise")) {
            const char *value = argv[++i];
            if (arg == "--noise")
                noise = std::strtod(value, nullptr);
            else
                (arg == "--patches" ? patches : arg == "--train" ? train : seed) =
                    unsigned(std::strtoul(value, nullptr, 10));
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2 || train == 0 || train >= patches || !(noise >= 0.0))
        return Usage();
    std::vector<measure::Patch> all = measure::It8LikeTarget(patches, seed);
    measure::ScanPatches(measure::DefaultFlatbed(), all, noise, seed + 1);
    // A seeded shuffle (Fisher-Yates on the scanner's own generator).
    measure::NoiseSource random(seed + 2);
    for (std::size_t i = all.size(); i > 1; --i)
        std::swap(all[i - 1], all[std::size_t(random.Next() % i)]);
    const std::vector<measure::Patch> trainSet(all.begin(), all.begin() + train), held(all.begin() + train, all.end());
    std::string error;
    if (!measure::WriteTi3(files[0], trainSet, error) || !measure::WriteTi3(files[1], held, error))
        return Fail(error);
    return 0;
}

int Image(int argc, char **argv) {
    if (argc != 5)
        return Usage();
    std::vector<measure::Patch> patches;
    std::string error;
    if (!ReadPatches(argv[2], patches, error))
        return Fail(error);
    for (unsigned bits : {8u, 16u}) {
        imageio::Image image;
        image.info.width = std::uint32_t(patches.size());
        image.info.height = 1;
        image.info.bitsPerSample = bits;
        image.info.channels = 3;
        image.pixels.resize(image.info.RowBytes());
        const double top = bits == 8 ? 255.0 : 65535.0;
        for (std::size_t i = 0; i < patches.size(); ++i)
            for (int c = 0; c < 3; ++c) {
                const auto code = std::uint16_t(std::lround(std::min(1.0, std::max(0.0, patches[i].rgb[c])) * top));
                if (bits == 8)
                    image.pixels[3 * i + c] = std::uint8_t(code);
                else
                    std::memcpy(&image.pixels[2 * (3 * i + c)], &code, 2);
            }
        const std::string path = argv[bits == 8 ? 3 : 4];
        imageio::WriteOptions options;
        if (!imageio::FormatFromExtension(path, options.format))
            options.format = imageio::ImageFormat::Tiff;
        if (!imageio::WriteImage(path, image, options, error))
            return Fail(error);
    }
    return 0;
}

// The first three samples of every pixel on 0..1, as the codes stand.
std::vector<double> PixelValues(const imageio::Image &image) {
    const std::size_t count = std::size_t(image.info.width) * image.info.height;
    const double scale = image.info.bitsPerSample == 16 ? 1.0 / 65535.0 : 1.0 / 255.0;
    std::vector<double> rgb(3 * count);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t sample = i * image.info.channels + c;
            if (image.info.bitsPerSample == 16) {
                std::uint16_t v;
                std::memcpy(&v, &image.pixels[2 * sample], 2);
                rgb[3 * i + c] = v * scale;
            } else {
                rgb[3 * i + c] = image.pixels[sample] * scale;
            }
        }
    return rgb;
}

int Pixels(int argc, char **argv) {
    if (argc != 3)
        return Usage();
    imageio::Image image;
    std::string error;
    if (!imageio::ReadImage(argv[2], image, error))
        return Fail(error);
    if (image.info.channels < 3)
        return Fail(std::string(argv[2]) + ": not an RGB image");
    const std::vector<double> rgb = PixelValues(image);
    // Seventeen digits give back the double each code stands for; this
    // program never sets a locale, so the numbers are in the C form.
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        std::printf("%.17g %.17g %.17g\n", rgb[i], rgb[i + 1], rgb[i + 2]);
    return 0;
}

int ScoreImage(int argc, char **argv) {
    if (argc != 6 || std::strcmp(argv[2], "--space") != 0)
        return Usage();
    colour::Space space;
    if (!colour::ParseSpace(argv[3], space))
        return Fail(std::string("unknown space ") + argv[3] + " (" + colour::SpaceNames() + ")");
    std::vector<measure::Patch> patches;
    std::string error;
    if (!ReadPatches(argv[4], patches, error))
        return Fail(error);
    imageio::Image image;
    if (!imageio::ReadImage(argv[5], image, error))
        return Fail(error);
    if (std::size_t(image.info.width) * image.info.height != patches.size())
        return Fail(std::string(argv[5]) + ": not one pixel a patch");
    std::vector<double> rgb = PixelValues(image), lab(3 * patches.size());
    colour::SpaceConverter(space).RgbToLab(rgb.data(), lab.data(), patches.size());
    return PrintScore(patches, lab);
}

int ScoreLab(int argc, char **argv) {
    if (argc != 4)
        return Usage();
    std::vector<measure::Patch> patches;
    std::string error;
    if (!ReadPatches(argv[2], patches, error))
        return Fail(error);
    std::FILE *file = std::strcmp(argv[3], "-") == 0 ? stdin : std::fopen(argv[3], "r");
    if (!file)
        return Fail(std::string(argv[3]) + ": cannot open: " + std::strerror(errno));
    std::vector<double> lab(3 * patches.size());
    std::size_t read = 0;
    // Numbers as the C library reads them; this program never sets a locale.
    while (read < lab.size() && std::fscanf(file, "%lf", &lab[read]) == 1)
        ++read;
    const bool more = read == lab.size() && std::fscanf(file, "%*s") != EOF;
    if (file != stdin)
        std::fclose(file);
    if (read != lab.size() || more)
        return Fail(std::string(argv[3]) + ": not three numbers for each of the " + std::to_string(patches.size()) +
                    " patches");
    return PrintScore(patches, lab);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    if (command == "split")
        return Split(argc, argv);
    if (command == "image")
        return Image(argc, argv);
    if (command == "pixels")
        return Pixels(argc, argv);
    if (command == "score-image")
        return ScoreImage(argc, argv);
    if (command == "score-lab")
        return ScoreLab(argc, argv);
    return Usage();
}
