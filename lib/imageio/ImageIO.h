// Image files for the tintara program: TIFF (through libtiff), PNG (through
// libpng), JPEG (through libjpeg, 8-bit) and binary PNM (P6). Readers hand out rows top to bottom as packed,
// interleaved samples: the three colour samples first, in R,G,B order, then
// any extra channels; 16-bit samples in the host's byte order. Nothing here
// throws: every failure comes back as false or nullptr with a one-line
// message that names the file.
#ifndef TINTARA_IMAGEIO_IMAGEIO_H
#define TINTARA_IMAGEIO_IMAGEIO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tintara::imageio {

// Each has its row in FormatRegistry.h: names, extensions, signature,
// reader, writer, capabilities and codec options.
enum class ImageFormat { Tiff, Png, Pnm, Jpeg };

// The format's title in messages: "TIFF", "PNG", "PNM", "JPEG".
const char *FormatName(ImageFormat format);

// Largest width or height accepted from any file.
constexpr std::uint32_t kMaxDimension = 1u << 20;

enum class ResolutionUnit { None, Inch, Centimetre };

// Meaning of a channel after the three colour channels; the values are those
// of the TIFF ExtraSamples tag.
enum class ExtraKind : std::uint16_t { Unspecified = 0, AssociatedAlpha = 1, UnassociatedAlpha = 2 };

struct TextEntry {
    std::string key; // PNG keyword: "Description", "Author", "Copyright", ...
    std::string text;
};

// What a person expects to survive a correction.
struct Metadata {
    bool hasResolution = false;
    double xResolution = 0.0; // pixels per unit
    double yResolution = 0.0;
    ResolutionUnit resolutionUnit = ResolutionUnit::None;
    std::uint16_t orientation = 0; // 1 to 8 as in TIFF and Exif; 0 when not recorded
    std::vector<TextEntry> texts;  // the description is the entry "Description"

    const std::string *Find(const std::string &key) const;
    void Set(const std::string &key, const std::string &text);
};

struct ImageInfo {
    ImageFormat format = ImageFormat::Pnm;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bitsPerSample = 0;   // 8 or 16
    std::uint32_t channels = 0;        // samples per pixel, 3 or more
    std::vector<ExtraKind> extras;     // one per channel after the first three
    std::uint16_t tiffCompression = 0; // COMPRESSION_* of a TIFF file, else 0
    std::uint16_t tiffPredictor = 0;   // PREDICTOR_* of a TIFF file, else 0
    bool hadIccProfile = false;        // the file embeds one (never carried over)
    // A JPEG's quality (1 to 100) by the usual scaling of the standard
    // luminance table, the nearest to the file's own; 0 for other formats.
    std::uint32_t jpegQuality = 0;
    Metadata metadata;

    std::size_t BytesPerSample() const { return bitsPerSample / 8; }
    std::size_t RowBytes() const { return std::size_t(width) * channels * BytesPerSample(); }
};

// A file open for reading, row by row.
class ImageReader {
public:
    virtual ~ImageReader() = default;
    const ImageInfo &Info() const { return m_info; }
    // Reads the next count rows into rows (count * Info().RowBytes() bytes).
    // False, with error set, on damaged or truncated data or when more rows
    // are asked for than remain.
    virtual bool ReadRows(void *rows, std::uint32_t count, std::string &error) = 0;

protected:
    ImageInfo m_info;
};

// Open path ("-" is standard input, for PNG, JPEG and PNM) as the format its
// first bytes show. A refused image (grey, CMYK, floating point, 1-bit, ...)
// gives nullptr and a message naming the file and what it is; palette
// images are expanded to RGB (RGBA with transparency).
std::unique_ptr<ImageReader> OpenImageReader(const std::string &path, std::string &error);
std::unique_ptr<ImageReader> OpenTiffReader(const std::string &path, std::string &error);
// The same, with up to threads workers decoding ahead where the format
// allows (TIFF strips and tiles); the rows are the same for any number.
std::unique_ptr<ImageReader> OpenImageReader(const std::string &path, unsigned threads, std::string &error);
std::unique_ptr<ImageReader> OpenTiffReader(const std::string &path, unsigned threads, std::string &error);
std::unique_ptr<ImageReader> OpenPngReader(const std::string &path, std::string &error);
std::unique_ptr<ImageReader> OpenPnmReader(const std::string &path, std::string &error);
std::unique_ptr<ImageReader> OpenJpegReader(const std::string &path, std::string &error);

// A whole image in memory, rows packed as the readers give them.
struct Image {
    ImageInfo info;
    std::vector<std::uint8_t> pixels;
};

// Reads a whole file. Memory grows with the data actually decoded, never
// with what a header merely claims.
bool ReadImage(const std::string &path, Image &image, std::string &error);
bool ReadTiffImage(const std::string &path, Image &image, std::string &error);
bool ReadPngImage(const std::string &path, Image &image, std::string &error);
bool ReadPnmImage(const std::string &path, Image &image, std::string &error);
bool ReadJpegImage(const std::string &path, Image &image, std::string &error);

// TIFF output compression.
enum class Compression { Input, None, Lzw, Deflate, Zstd };

// TIFF predictor: the input's (for a TIFF input whose codec takes one),
// none, or horizontal differencing.
enum class Predictor { Input, None, Horizontal };

// The codec's own default level.
constexpr int kDefaultLevel = -1;
constexpr int kDefaultJpegQuality = 95;
// No quality asked for: the format's own default (kDefaultJpegQuality).
constexpr int kDefaultQuality = -1;

struct WriteOptions {
    ImageFormat format = ImageFormat::Tiff;
    Compression compression = Compression::Input;
    Predictor predictor = Predictor::Input;
    int level = kDefaultLevel;            // deflate 0-12 (PNG 0-9), zstd 1-19
    int quality = kDefaultQuality;        // JPEG, 1-100
    unsigned threads = 1;                 // encoders working at once
    std::vector<std::uint8_t> iccProfile; // embedded when not empty
    std::string software;                 // TIFF Software tag / PNG "Software" text
    // An XMP packet, embedded when not empty: TIFF XMLPacket, PNG iTXt
    // "XML:com.adobe.xmp", JPEG APP1 (when it fits the marker).
    std::string xmpPacket;
};

// A file being written, row by row. Rows are laid out as a reader gives them.
class ImageWriter {
public:
    virtual ~ImageWriter() = default;
    virtual bool WriteRows(const void *rows, std::uint32_t count, std::string &error) = 0;
    // Completes the file; all rows must have been written.
    virtual bool Finish(std::string &error) = 0;
};

// Whether the format can hold the image's channels; if not, why not.
bool CanWrite(ImageFormat format, const ImageInfo &info, std::string &why);

// Writes the image described by info (format, compression and ICC profile
// from options) to file, which must stay open until Finish; name appears in
// messages. TIFF needs a seekable file.
std::unique_ptr<ImageWriter> CreateImageWriter(std::FILE *file, const std::string &name,
                                               const ImageInfo &info, const WriteOptions &options,
                                               std::string &error);

// Writes a whole image to path (replacing it directly, not atomically).
bool WriteImage(const std::string &path, const Image &image, const WriteOptions &options, std::string &error);

// The format named by a file name's extension (any of a row's extensions,
// in any case), or false.
bool FormatFromExtension(const std::string &path, ImageFormat &format);

} // namespace tintara::imageio

#endif
