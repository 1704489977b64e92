// Choosing the reader or writer for a file, and whole-image reading and
// writing on top of the row-by-row interfaces.
#include <cstring>

#include "imageio/FormatRegistry.h"
#include "imageio/ImageIO.h"
#include "imageio/InputFile.h"

namespace tintara::imageio {

namespace {

// Rows decoded per step when reading a whole image, fewer for wide rows:
// the image grows with the rows actually decoded, so a damaged first row
// of a forged huge image costs that row, not 64 of them.
constexpr std::uint32_t kRowsPerStep = 64;
constexpr std::size_t kBytesPerStep = 4u << 20;

} // namespace

std::unique_ptr<ImageReader> OpenImageReader(const std::string &path, std::string &error) {
    return OpenImageReader(path, 1, error);
}

// Looks at the first bytes to pick a format row, then lets that row's open function start again
// from path, so nothing consumed here may be lost to it.
std::unique_ptr<ImageReader> OpenImageReader(const std::string &path, unsigned threads, std::string &error) {
    unsigned char head[kSignatureBytes] = {};
    std::size_t size = 0;
    if (path == "-") {
        // A pipe cannot be rewound: one byte pushed back is all it allows.
        int c = std::fgetc(stdin);
        // At end of input size stays 0, which leads to the "empty file" message below.
        if (c != EOF) {
            head[0] = static_cast<unsigned char>(c);
            std::ungetc(c, stdin);
            size = 1;
        }
        // strchr also matches the terminating zero of leadBytes, so a zero first byte has to be
        // excluded or it would match every row.
        for (const FormatRow &row : Formats())
            if (size == 1 && head[0] != 0 && !row.readsStreams && std::strchr(row.leadBytes, head[0])) {
                error = std::string("standard input: ") + row.title + " must be read from a file, not a stream";
                return nullptr;
            }
    } else {
        // This handle serves only the signature check and is closed at the end of the block,
        // before the chosen reader opens the path itself.
        InputFile in;
        if (!in.Open(path, error))
            return nullptr;
        size = std::fread(head, 1, sizeof head, in.File());
    }
    if (const FormatRow *row = SniffFormat(head, size))
        return row->open(path, threads, error);
    std::vector<std::string> titles;
    for (const FormatRow &row : Formats())
        titles.push_back(row.title);
    error = DisplayName(path) + (size == 0 ? ": empty file" : ": not a " + Alternatives(titles) + " image");
    return nullptr;
}

namespace {

bool ReadWholeUnguarded(ImageReader &reader, Image &image, std::string &error) {
    image.info = reader.Info();
    image.pixels.clear();
    const std::size_t rowBytes = image.info.RowBytes();
    std::uint32_t step = kRowsPerStep;
    // A row of 120000 bytes gives 4194304 / 120000 = 34 rows per step; a row above 4 MiB divides
    // to 0 and is raised to 1, since a step of 0 would never end the loop.
    if (rowBytes > 0 && kBytesPerStep / rowBytes < step)
        step = kBytesPerStep / rowBytes > 0 ? static_cast<std::uint32_t>(kBytesPerStep / rowBytes) : 1;
    for (std::uint32_t row = 0; row < image.info.height; row += step) {
        std::uint32_t rows = image.info.height - row < step ? image.info.height - row : step;
        // Widening row before the multiplication keeps the byte count out of 32-bit arithmetic.
        // Resizing may move the pixels, so the destination pointer is taken afresh in each step.
        image.pixels.resize((std::size_t(row) + rows) * rowBytes);
        if (!reader.ReadRows(image.pixels.data() + std::size_t(row) * rowBytes, rows, error)) {
            image.pixels.clear();
            return false;
        }
    }
    return true;
}

bool ReadWhole(const std::string &path, std::unique_ptr<ImageReader> reader, Image &image,
               std::string &error) {
    // The opener has already set error, so its message passes through unchanged.
    if (!reader)
        return false;
    // Growing the pixel vector can throw when memory runs out; catching it here keeps the promise
    // that callers see only false and a message.
    try {
        return ReadWholeUnguarded(*reader, image, error);
    } catch (const std::exception &failure) {
        image.pixels.clear();
        error = ReadFailure(DisplayName(path), FormatName(reader->Info().format), failure);
        return false;
    }
}

} // namespace

bool ReadImage(const std::string &path, Image &image, std::string &error) {
    return ReadWhole(path, OpenImageReader(path, error), image, error);
}
bool ReadTiffImage(const std::string &path, Image &image, std::string &error) {
    return ReadWhole(path, OpenTiffReader(path, error), image, error);
}
bool ReadPngImage(const std::string &path, Image &image, std::string &error) {
    return ReadWhole(path, OpenPngReader(path, error), image, error);
}
bool ReadPnmImage(const std::string &path, Image &image, std::string &error) {
    return ReadWhole(path, OpenPnmReader(path, error), image, error);
}
bool ReadJpegImage(const std::string &path, Image &image, std::string &error) {
    return ReadWhole(path, OpenJpegReader(path, error), image, error);
}

std::unique_ptr<ImageWriter> CreateImageWriter(std::FILE *file, const std::string &name,
                                               const ImageInfo &info, const WriteOptions &options,
                                               std::string &error) {
    std::string why;
    Remedy remedy;
    // Refuses an unsuitable image before any writer exists; the caller still owns file and must
    // close it.
    if (!CheckWrite(info, options, why, remedy)) {
        error = name + ": " + why;
        return nullptr;
    }
    return Row(options.format)->create(file, name, info, options, error); // CheckWrite found the row
}

// The pixels must hold info.height rows of info.RowBytes() bytes, because the writer gets only a
// pointer and a row count.
bool WriteImage(const std::string &path, const Image &image, const WriteOptions &options,
                std::string &error) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": cannot open for writing";
        return false;
    }
    auto writer = CreateImageWriter(file, path, image.info, options, error);
    // Each step runs only if the one before succeeded, so error keeps the first failure's message.
    bool ok =
        writer && writer->WriteRows(image.pixels.data(), image.info.height, error) && writer->Finish(error);
    // The writer was given this FILE, so it is destroyed while the stream is still open.
    writer.reset();
    // Closing flushes buffered data, so a full disk may show only here. The close comes first in
    // the condition so that it also happens after a failure, whose message is then kept.
    if (std::fclose(file) != 0 && ok) {
        error = path + ": write failed";
        ok = false;
    }
    return ok;
}

} // namespace tintara::imageio
