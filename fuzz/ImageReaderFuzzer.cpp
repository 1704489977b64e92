// One of the tintara program's image readers on arbitrary bytes, built once
// per format. An opened image must describe itself sanely; its rows, read in
// steps of varying size, must be exactly what the whole-image reader gives,
// and no row may be read past the last.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInputFile.h"
#include "imageio/ImageIO.h"

namespace {

namespace imageio = tintara::imageio;

#if defined(TINTARA_FUZZ_FORMAT_TIFF)
constexpr imageio::ImageFormat kFormat = imageio::ImageFormat::Tiff;
// Rows decoded ahead on workers, compared below with the whole-image
// reader, which decodes on this thread alone.
std::unique_ptr<imageio::ImageReader> OpenOnWorkers(const std::string &path, std::string &error) {
    return imageio::OpenTiffReader(path, 3, error);
}
auto *const kOpen = OpenOnWorkers;
auto *const kReadWhole = imageio::ReadTiffImage;
#elif defined(TINTARA_FUZZ_FORMAT_PNG)
constexpr imageio::ImageFormat kFormat = imageio::ImageFormat::Png;
auto *const kOpen = imageio::OpenPngReader;
auto *const kReadWhole = imageio::ReadPngImage;
#elif defined(TINTARA_FUZZ_FORMAT_PNM)
constexpr imageio::ImageFormat kFormat = imageio::ImageFormat::Pnm;
auto *const kOpen = imageio::OpenPnmReader;
auto *const kReadWhole = imageio::ReadPnmImage;
#elif defined(TINTARA_FUZZ_FORMAT_JPEG)
constexpr imageio::ImageFormat kFormat = imageio::ImageFormat::Jpeg;
auto *const kOpen = imageio::OpenJpegReader;
auto *const kReadWhole = imageio::ReadJpegImage;
#else
#error define one of TINTARA_FUZZ_FORMAT_TIFF, _PNG, _PNM, _JPEG
#endif

// Decoded bytes beyond which only the first row is read: a few bytes of TIFF
// can describe a legitimately huge image (every strip pointing at the same
// data), and decoding it would only measure throughput.
constexpr std::uint64_t kMaxDecodedBytes = 4u << 20;

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

void CheckInfo(const imageio::ImageInfo &info) {
    if (info.format != kFormat)
        Fail("reader reports another format");
    if (info.width == 0 || info.height == 0 || info.width > imageio::kMaxDimension ||
        info.height > imageio::kMaxDimension)
        Fail("dimensions outside the accepted range");
    if (info.bitsPerSample != 8 && info.bitsPerSample != 16)
        Fail("samples neither 8 nor 16 bits");
    if (info.channels < 3 || info.extras.size() != info.channels - 3)
        Fail("channels and extra channels disagree");
}

// Reads every row in steps of 1, 2, 3, ... rows; true when all were read.
bool ReadAllRows(imageio::ImageReader &reader, std::vector<std::uint8_t> &pixels) {
    const imageio::ImageInfo &info = reader.Info();
    const std::size_t rowBytes = info.RowBytes();
    pixels.assign(rowBytes * info.height, 0);
    std::string error;
    std::uint32_t step = 1;
    for (std::uint32_t row = 0; row < info.height; row += step, ++step) {
        if (step > info.height - row)
            step = info.height - row;
        if (!reader.ReadRows(pixels.data() + rowBytes * row, step, error)) {
            if (error.empty())
                Fail("rows refused without a message");
            return false;
        }
    }
    std::vector<std::uint8_t> spare(rowBytes);
    if (reader.ReadRows(spare.data(), 1, error))
        Fail("a row was read past the last");
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string path = tintara::fuzz::WriteInputFile(data, size);
    std::string error;
    std::unique_ptr<imageio::ImageReader> reader = kOpen(path, error);
    if (!reader) {
        if (error.empty())
            Fail("image refused without a message");
        return 0;
    }
    const imageio::ImageInfo info = reader->Info();
    CheckInfo(info);
    if (std::uint64_t(info.RowBytes()) * info.height > kMaxDecodedBytes) {
        // Only the first row, for the buffers a reader obtains to give it
        // (a strip, a row of tiles): within the allocation limit whatever
        // the header claims.
        std::vector<std::uint8_t> row(info.RowBytes());
        if (!reader->ReadRows(row.data(), 1, error) && error.empty())
            Fail("rows refused without a message");
        return 0;
    }

    std::vector<std::uint8_t> rows;
    const bool complete = ReadAllRows(*reader, rows);
    reader.reset();

    imageio::Image image;
    error.clear();
    const bool whole = kReadWhole(path, image, error);
    if (whole != complete)
        Fail("the whole-image reader and the row reader disagree on the file");
    if (whole && (image.info.width != info.width || image.info.height != info.height ||
                  image.info.channels != info.channels || image.pixels != rows))
        Fail("the whole-image reader gives other pixels than the rows");
    return 0;
}
