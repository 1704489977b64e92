// TIFF output through libtiff: chunky RGB strips, 8 or 16 bits per sample,
// extra channels declared as they came, BigTIFF once the data could pass
// the 4 GiB limit of classic TIFF.
#include <tiffio.h>

#include <cstring>

#include "ImageIO.h"
#include "ImageWriters.h"
#include "TiffStream.h"
#include "TiffTextTags.h"

namespace tintara::io {

namespace {

// Strips of about this many bytes: small enough to stream, large enough
// for the codecs to work well.
constexpr std::size_t kStripBytes = 256u << 10;
// Classic TIFF offsets are 32-bit; leave room for compression overhead.
constexpr std::uint64_t kClassicTiffLimit = 3ull << 30;

// Keeps the input's codec if it is lossless and this libtiff has it, and otherwise falls back on
// the input format. A JPEG-compressed TIFF, for example, reaches the default case and comes out
// deflated.
std::uint16_t LosslessCodec(std::uint16_t input, ImageFormat inputFormat) {
    switch (input) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
        // LZMA and ZSTD are optional when libtiff is built, so a codec that has a constant here
        // may still be absent. It then takes the fallback below.
        if (TIFFIsCODECConfigured(input))
            return input;
        break;
    // Both constants name the same zlib data; the Adobe number is the one in general use, so the
    // older one is not written again.
    case COMPRESSION_DEFLATE:
        return COMPRESSION_ADOBE_DEFLATE;
    default:
        break;
    }
    // A lossy or unwritable input codec, or no TIFF input: PNG data was
    // deflated, PNM data was not.
    if (inputFormat == ImageFormat::Pnm)
        return COMPRESSION_NONE;
    return COMPRESSION_ADOBE_DEFLATE;
}

// An explicit choice is returned as it is, without asking whether libtiff has the codec. Only
// Compression::Input looks at the image.
std::uint16_t ChooseCodec(const ImageInfo &info, Compression compression) {
    switch (compression) {
    case Compression::None:
        return COMPRESSION_NONE;
    case Compression::Lzw:
        return COMPRESSION_LZW;
    case Compression::Deflate:
        return COMPRESSION_ADOBE_DEFLATE;
    case Compression::Input:
        break;
    }
    // The stored codec counts only for TIFF input. The 0 passed for other formats matches no case
    // in LosslessCodec, so the format decides.
    return LosslessCodec(info.format == ImageFormat::Tiff ? info.tiffCompression : 0, info.format);
}

// The calls must come in order: Open once, WriteRows from the top row down, then Finish. The
// writer cannot go back to an earlier row.
class TiffWriter final : public ImageWriter {
public:
    bool Open(std::FILE *file, const std::string &name, const ImageInfo &info, const WriteOptions &options,
              std::string &error);
    bool WriteRows(const void *rows, std::uint32_t count, std::string &error) override;
    bool Finish(std::string &error) override;

private:
    void WriteMetadata(const Metadata &meta, const WriteOptions &options);

    TiffStream m_tiff;
    std::string m_name;
    ImageInfo m_info;
    // Runs on across WriteRows calls: it is both the row number given to libtiff and the count
    // that Finish checks.
    std::uint32_t m_nextRow = 0;
    std::vector<std::uint8_t> m_row; // libtiff's predictor rewrites the row it is given
};

// Sets every tag before any row is written, because libtiff fixes the layout of the data at the
// first scanline.
bool TiffWriter::Open(std::FILE *file, const std::string &name, const ImageInfo &info,
                      const WriteOptions &options, std::string &error) {
    m_name = name;
    m_info = info;
    // Widened before multiplying so that the product cannot wrap at 32 bits. At 40000 x 30000
    // pixels of 6 bytes it is 7,200,000,000, above the limit of 3,221,225,472, so "w8" selects
    // BigTIFF.
    const std::uint64_t bytes = std::uint64_t(info.RowBytes()) * info.height;
    const char *mode = bytes > kClassicTiffLimit ? "w8" : "w";
    if (!m_tiff.Open(file, name, mode)) {
        error = name + ": cannot write TIFF: " + m_tiff.LastError("unknown error");
        return false;
    }
    TIFF *tif = m_tiff.Handle();
    const std::uint16_t codec = ChooseCodec(info, options.compression);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, info.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, info.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(info.bitsPerSample));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(info.channels));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The channels beyond red, green and blue have to be declared, or readers cannot tell what
    // they are. The ExtraKind values go into the tag unchanged, so they must equal the TIFF
    // numbers.
    if (!info.extras.empty()) {
        std::vector<std::uint16_t> kinds;
        for (ExtraKind kind : info.extras)
            kinds.push_back(static_cast<std::uint16_t>(kind));
        // TIFFSetField is variadic and takes a 16-bit count before the pointer here. libtiff
        // copies the array, so the local vector may go.
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(kinds.size()), kinds.data());
    }
    if (!TIFFSetField(tif, TIFFTAG_COMPRESSION, codec)) {
        error = name + ": cannot write TIFF: compression " + std::to_string(codec) + " not available";
        return false;
    }
    // The predictor stores differences between neighbouring pixels, so samples 100, 101, 103
    // become 100, 1, 2, which pack better. libtiff knows this tag only once a codec that supports
    // it is set, so it must follow the compression tag.
    if (codec == COMPRESSION_LZW || codec == COMPRESSION_ADOBE_DEFLATE || codec == COMPRESSION_LZMA ||
        codec == COMPRESSION_ZSTD)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // Rounds down to whole rows: 5000 RGB pixels of 8 bits make 15000 bytes a row, and 262144 /
    // 15000 gives 17 rows.
    std::size_t rowsPerStrip = kStripBytes / info.RowBytes();
    // A row longer than kStripBytes divides to 0, but a strip needs at least one row.
    if (rowsPerStrip < 1)
        rowsPerStrip = 1;
    // A small image becomes a single strip that claims no more rows than exist.
    if (rowsPerStrip > info.height)
        rowsPerStrip = info.height;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rowsPerStrip));
    WriteMetadata(info.metadata, options);
    // WriteRows takes the size of this buffer as the distance between input rows.
    m_row.resize(info.RowBytes());
    return true;
}

// Must run before the first row, like the other tags. Whatever the metadata lacks is left out of
// the file.
void TiffWriter::WriteMetadata(const Metadata &meta, const WriteOptions &options) {
    TIFF *tif = m_tiff.Handle();
    if (meta.hasResolution) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(meta.xResolution));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(meta.yResolution));
        // Any unit other than inch or centimetre becomes RESUNIT_NONE, where the two numbers give
        // only the shape of a pixel.
        std::uint16_t unit = meta.resolutionUnit == ResolutionUnit::Inch         ? RESUNIT_INCH
                             : meta.resolutionUnit == ResolutionUnit::Centimetre ? RESUNIT_CENTIMETER
                                                                                 : RESUNIT_NONE;
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, unit);
    }
    // TIFF defines orientations 1 to 8. For any other value, such as 0, the tag is omitted and
    // readers assume 1, top left.
    if (meta.orientation >= 1 && meta.orientation <= 8)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, meta.orientation);
    for (const TiffTextTag &text : kTiffTextTags)
        if (const std::string *value = meta.Find(text.key))
            TIFFSetField(tif, text.tag, value->c_str());
    // Comes after the text tags so that the caller's software name replaces one set by the loop.
    if (!options.software.empty())
        TIFFSetField(tif, TIFFTAG_SOFTWARE, options.software.c_str());
    if (!options.iccProfile.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(options.iccProfile.size()),
                     options.iccProfile.data());
}

// Expects count packed rows with no padding. On failure m_nextRow stays at the row that failed.
bool TiffWriter::WriteRows(const void *rows, std::uint32_t count, std::string &error) {
    const auto *in = static_cast<const std::uint8_t *>(rows);
    for (std::uint32_t i = 0; i < count; ++i, ++m_nextRow) {
        std::memcpy(m_row.data(), in + i * m_row.size(), m_row.size());
        // The last argument is the sample plane, which matters only for files with separate
        // planes.
        if (TIFFWriteScanline(m_tiff.Handle(), m_row.data(), m_nextRow, 0) < 0) {
            error = m_name + ": cannot write TIFF: " + m_tiff.LastError("write failed");
            return false;
        }
    }
    return true;
}

// The row count is checked first, so a short image is reported as incomplete and not as a write
// error.
bool TiffWriter::Finish(std::string &error) {
    if (m_nextRow != m_info.height) {
        error = m_name + ": image incomplete";
        return false;
    }
    // Closing writes out what libtiff still buffers and the directory, so a full disk may show
    // only here.
    if (!m_tiff.Close()) {
        error = m_name + ": cannot write TIFF: " + m_tiff.LastError("write failed");
        return false;
    }
    return true;
}

} // namespace

// Returns null with error filled in if Open refuses; the partly opened writer is destroyed on the
// way out.
std::unique_ptr<ImageWriter> CreateTiffWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                              const WriteOptions &options, std::string &error) {
    auto writer = std::make_unique<TiffWriter>();
    if (!writer->Open(file, name, info, options, error))
        return nullptr;
    return writer;
}

} // namespace tintara::io
