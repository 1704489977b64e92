// Choosing the reader or writer for a file, and whole-image reading and
// writing on top of the row-by-row interfaces.
#include <cstring>

#include "imageio/ImageIO.h"
#include "imageio/ImageWriters.h"
#include "imageio/InputFile.h"

namespace tintara::imageio {

namespace {

// Rows decoded per step when reading a whole image, fewer for wide rows:
// the image grows with the rows actually decoded, so a damaged first row
// of a forged huge image costs that row, not 64 of them.
constexpr std::uint32_t kRowsPerStep = 64;
constexpr std::size_t kBytesPerStep = 4u << 20;

enum class Sniffed { Tiff, Png, Pnm, Jpeg, Unknown };

Sniffed Sniff(const unsigned char *head, std::size_t size) {
    if (size >= 4 && ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')))
        return Sniffed::Tiff;
    if (size >= 1 && head[0] == 0x89)
        return Sniffed::Png;
    if (size >= 1 && head[0] == 0xFF)
        return Sniffed::Jpeg;
    if (size >= 1 && head[0] == 'P')
        return Sniffed::Pnm;
    return Sniffed::Unknown;
}

} // namespace

std::unique_ptr<ImageReader> OpenImageReader(const std::string &path, std::string &error) {
    return OpenImageReader(path, 1, error);
}

std::unique_ptr<ImageReader> OpenImageReader(const std::string &path, unsigned threads, std::string &error) {
    unsigned char head[4] = {};
    std::size_t size = 0;
    if (path == "-") {
        // A pipe cannot be rewound: one byte pushed back is all it allows.
        int c = std::fgetc(stdin);
        if (c != EOF) {
            head[0] = static_cast<unsigned char>(c);
            std::ungetc(c, stdin);
            size = 1;
        }
        if (size == 1 && (head[0] == 'I' || head[0] == 'M')) {
            error = "standard input: TIFF must be read from a file, not a stream";
            return nullptr;
        }
    } else {
        InputFile in;
        if (!in.Open(path, error))
            return nullptr;
        size = std::fread(head, 1, sizeof head, in.File());
    }
    switch (Sniff(head, size)) {
    case Sniffed::Tiff:
        return OpenTiffReader(path, threads, error);
    case Sniffed::Png:
        return OpenPngReader(path, error);
    case Sniffed::Pnm:
        return OpenPnmReader(path, error);
    case Sniffed::Jpeg:
        return OpenJpegReader(path, error);
    case Sniffed::Unknown:
        break;
    }
    error = DisplayName(path) + (size == 0 ? ": empty file" : ": not a TIFF, PNG, JPEG or PNM image");
    return nullptr;
}

namespace {

bool ReadWholeUnguarded(ImageReader &reader, Image &image, std::string &error) {
    image.info = reader.Info();
    image.pixels.clear();
    const std::size_t rowBytes = image.info.RowBytes();
    std::uint32_t step = kRowsPerStep;
    if (rowBytes > 0 && kBytesPerStep / rowBytes < step)
        step = kBytesPerStep / rowBytes > 0 ? static_cast<std::uint32_t>(kBytesPerStep / rowBytes) : 1;
    for (std::uint32_t row = 0; row < image.info.height; row += step) {
        std::uint32_t rows = image.info.height - row < step ? image.info.height - row : step;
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
    if (!reader)
        return false;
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
    if (!CanWrite(options.format, info, why)) {
        error = name + ": " + why;
        return nullptr;
    }
    switch (options.format) {
    case ImageFormat::Tiff:
        return CreateTiffWriter(file, name, info, options, error);
    case ImageFormat::Png:
        return CreatePngWriter(file, name, info, options, error);
    case ImageFormat::Pnm:
        return CreatePnmWriter(file, name, info, error);
    case ImageFormat::Jpeg:
        return CreateJpegWriter(file, name, info, options, error);
    }
    return nullptr;
}

bool WriteImage(const std::string &path, const Image &image, const WriteOptions &options,
                std::string &error) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": cannot open for writing";
        return false;
    }
    auto writer = CreateImageWriter(file, path, image.info, options, error);
    bool ok =
        writer && writer->WriteRows(image.pixels.data(), image.info.height, error) && writer->Finish(error);
    writer.reset();
    if (std::fclose(file) != 0 && ok) {
        error = path + ": write failed";
        ok = false;
    }
    return ok;
}

} // namespace tintara::imageio
