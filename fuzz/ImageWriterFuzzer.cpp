// The image writers on arbitrary images, read back. The first five bytes
// choose the file: format, TIFF compression and predictor, width and height
// (1 to 64), 8 or 16 bits, 3 to 5 channels and what the extra ones mean,
// encoders at once (1 to 3) and a level or quality within its range (or the
// codec's default); the pixels repeat the rest. Whatever the bytes:
// - a format that cannot hold the image says why, and its writer refuses;
// - any other writer refusal carries a message;
// - a written file reads back with its size, bits and channels, and for the
//   lossless formats (TIFF, PNG, PNM) with exactly the pixels written, in
//   steps of 1, 2, 3, ... rows.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzInputFile.h"
#include "imageio/ImageIO.h"

namespace {

namespace imageio = tintara::imageio;

[[noreturn]] void Fail(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

constexpr imageio::ImageFormat kFormats[] = {imageio::ImageFormat::Tiff, imageio::ImageFormat::Png,
                                             imageio::ImageFormat::Pnm, imageio::ImageFormat::Jpeg};
constexpr imageio::Compression kCompressions[] = {imageio::Compression::None, imageio::Compression::Lzw,
                                                  imageio::Compression::Deflate, imageio::Compression::Zstd};
constexpr imageio::ExtraKind kExtras[] = {imageio::ExtraKind::Unspecified, imageio::ExtraKind::AssociatedAlpha,
                                          imageio::ExtraKind::UnassociatedAlpha};

// A level inside the chosen codec's range, or the default for 0.
int Level(const imageio::WriteOptions &options, unsigned choice) {
    if (choice == 0)
        return imageio::kDefaultLevel;
    switch (options.format) {
    case imageio::ImageFormat::Tiff:
        if (options.compression == imageio::Compression::Deflate)
            return int(choice % 13);
        if (options.compression == imageio::Compression::Zstd)
            return 1 + int(choice % 19);
        return imageio::kDefaultLevel;
    case imageio::ImageFormat::Png:
        return int(choice % 10);
    default:
        return imageio::kDefaultLevel;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 6)
        return 0;
    imageio::WriteOptions options;
    options.format = kFormats[data[0] % 4];
    options.compression = options.format == imageio::ImageFormat::Tiff ? kCompressions[(data[0] >> 2) % 4]
                                                                       : imageio::Compression::Input;
    options.predictor = (data[0] >> 4) & 1 ? imageio::Predictor::Horizontal : imageio::Predictor::None;
    if (options.compression == imageio::Compression::None || options.format != imageio::ImageFormat::Tiff)
        options.predictor = imageio::Predictor::Input;
    options.threads = 1 + (data[3] >> 5) % 3;
    options.level = Level(options, data[4]);
    if (options.format == imageio::ImageFormat::Jpeg)
        options.quality = 1 + data[4] % 100;

    imageio::ImageInfo info;
    info.format = options.format;
    info.width = 1 + data[1] % 64;
    info.height = 1 + data[2] % 64;
    info.bitsPerSample = (data[3] & 1) ? 16 : 8;
    info.channels = 3 + (data[3] >> 1) % 3;
    info.extras.assign(info.channels - 3, kExtras[(data[3] >> 3) % 3]);

    const std::uint8_t *pattern = data + 5;
    const std::size_t patternSize = size - 5;
    std::vector<std::uint8_t> pixels(info.RowBytes() * info.height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = pattern[i % patternSize];

    const std::string path = tintara::fuzz::WriteInputFile(nullptr, 0, 2);
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        Fail("cannot open the output file", path);
    std::string why, error;
    const bool holds = imageio::CanWrite(options.format, info, why);
    if (!holds && why.empty())
        Fail("a format that cannot hold the image says nothing why");
    std::unique_ptr<imageio::ImageWriter> writer = imageio::CreateImageWriter(file, "out", info, options, error);
    if (!holds && writer)
        Fail("a writer took an image its format cannot hold", why);
    if (!writer) {
        std::fclose(file);
        if (error.empty())
            Fail("a writer refused without a message");
        return 0;
    }
    const std::size_t rowBytes = info.RowBytes();
    std::uint32_t step = 1;
    for (std::uint32_t row = 0; row < info.height; row += step, ++step) {
        if (step > info.height - row)
            step = info.height - row;
        if (!writer->WriteRows(pixels.data() + rowBytes * row, step, error))
            Fail("rows of a taken image were refused", error);
    }
    if (!writer->Finish(error))
        Fail("a taken image could not be finished", error);
    writer.reset();
    if (std::fclose(file) != 0)
        Fail("the output did not close");

    std::unique_ptr<imageio::ImageReader> reader = imageio::OpenImageReader(path, error);
    if (!reader)
        Fail("a written image does not open", error);
    const imageio::ImageInfo &back = reader->Info();
    if (back.format != info.format || back.width != info.width || back.height != info.height ||
        back.bitsPerSample != info.bitsPerSample || back.channels != info.channels)
        Fail("a written image reads back with another size, depth or channels", imageio::FormatName(info.format));
    std::vector<std::uint8_t> read(pixels.size());
    step = 1;
    for (std::uint32_t row = 0; row < info.height; row += step, ++step) {
        if (step > info.height - row)
            step = info.height - row;
        if (!reader->ReadRows(read.data() + rowBytes * row, step, error))
            Fail("a written image does not read back", error);
    }
    const bool lossless = options.format != imageio::ImageFormat::Jpeg;
    if (lossless && read != pixels)
        Fail("a lossless image reads back with other pixels", imageio::FormatName(info.format));
    if (lossless && options.format == imageio::ImageFormat::Tiff && back.extras != info.extras)
        Fail("a TIFF reads back with other extra channels");
    return 0;
}
