// TIFF input through libtiff: RGB with 8 or 16 bits per sample, chunky or
// planar, strips or tiles, any compression libtiff decodes. Rows are read
// as they are needed, so memory stays at one strip or one row of tiles.
// Every buffer is sized by what the image needs, never by a header's claim
// alone: a tile is decoded only down to the image's last row, and a tile
// much wider than the image is refused as damage.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "ImageIO.h"
#include "InputFile.h"
#include "TiffStream.h"
#include "TiffTextTags.h"

namespace tintara::io {

namespace {

// The rows decoded of the tiles of one block may reach past the image's
// right edge by at most this much in all: honest writers pad a narrow image
// to one tile of a few hundred pixels, never to millions.
constexpr std::uint64_t kMaxTileOverhang = 16u << 20;

std::string Plural(std::uint32_t n, const char *word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Why an image with these tags is not one we correct, or empty when it is.
std::string Refusal(std::uint16_t photometric, std::uint16_t bits, std::uint16_t samples,
                    std::uint16_t format) {
    // The order of the tests decides which message is given: colour model, sample format, bit
    // depth, then sample count. A 32-bit float RGB image is thus a "floating-point image", not one
    // "with 32-bit samples". After an empty result OpenUnguarded relies on 8 or 16 bits and at
    // least three samples.
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        return bits == 1 ? "1-bit (bilevel) image"
                         : "greyscale image (" + Plural(samples, "sample") + " per pixel)";
    case PHOTOMETRIC_PALETTE:
        return "palette (colour-mapped) image";
    case PHOTOMETRIC_SEPARATED:
        return "CMYK (separated) image";
    case PHOTOMETRIC_YCBCR:
        return "YCbCr image";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        return "CIE L*a*b* image";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
        return "LogLuv (high dynamic range) image";
    case PHOTOMETRIC_RGB:
        break;
    default:
        return "image with photometric interpretation " + std::to_string(photometric);
    }
    if (format == SAMPLEFORMAT_IEEEFP)
        return "floating-point image";
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID)
        return format == SAMPLEFORMAT_INT ? "image with signed integer samples"
                                          : "image with sample format " + std::to_string(format);
    if (bits == 1)
        return "1-bit image";
    if (bits != 8 && bits != 16)
        return "image with " + std::to_string(bits) + "-bit samples";
    if (samples < 3)
        return "RGB image with only " + Plural(samples, "sample") + " per pixel";
    return {};
}

// Rows take one of two paths. Chunky strips are decoded straight into the caller's buffer, a
// scanline at a time; tiles and planar strips are first gathered in m_block as interleaved pixels
// and copied from there. Both paths move m_nextRow forward and never back.
class TiffReader final : public ImageReader {
public:
    bool Open(const std::string &path, std::string &error);
    bool ReadRows(void *rows, std::uint32_t count, std::string &error) override;

private:
    bool OpenUnguarded(const std::string &path, std::string &error);
    bool CheckBlockSizes(std::string &error);
    bool ReadRowsUnguarded(std::uint8_t *out, std::uint32_t count, std::string &error);
    bool ReadScanlines(std::uint8_t *out, std::uint32_t count, std::string &error);
    bool FillBlock(std::uint32_t firstRow, std::string &error);
    bool FillBlockFromStrips(std::string &error);
    bool FillBlockFromTiles(std::string &error);
    std::string Damaged(const char *what) const;
    void ReadMetadata();

    // m_tiff works on the FILE of m_in. Members are destroyed in reverse order, so m_tiff goes
    // first, while its file still exists; keep m_in declared before it.
    InputFile m_in;
    TiffStream m_tiff;
    bool m_tiled = false;
    bool m_planar = false;
    std::uint32_t m_blockHeight = 0; // rows per strip or per tile
    std::uint32_t m_tileWidth = 0;
    std::size_t m_tileRowBytes = 0; // one row of one tile (of one plane)
    std::uint32_t m_nextRow = 0;
    // Planar strips and tiles are gathered one block of rows at a time.
    std::vector<std::uint8_t> m_block;
    std::vector<std::uint8_t> m_piece;
    // m_block holds the rows from m_blockFirst up to, but not including, m_blockFirst +
    // m_blockRows. With zero rows at the start, the first read finds its row missing and fills a
    // block.
    std::uint32_t m_blockFirst = 0;
    std::uint32_t m_blockRows = 0;
};

std::string TiffReader::Damaged(const char *what) const {
    return m_in.Name() + ": damaged TIFF: " + m_tiff.LastError(what);
}

bool TiffReader::Open(const std::string &path, std::string &error) {
    // Growing a buffer can throw, for instance when memory runs out. Here and in ReadRows the
    // exception becomes an error text, so callers have one kind of failure to handle.
    try {
        return OpenUnguarded(path, error);
    } catch (const std::exception &failure) {
        error = ReadFailure(DisplayName(path), "TIFF", failure);
        return false;
    }
}

bool TiffReader::OpenUnguarded(const std::string &path, std::string &error) {
    if (!m_in.Open(path, error))
        return false;
    // A negative size marks a stream. TIFF finds its directories and data by file offsets, and
    // CheckBlockSizes needs the size as its measure.
    if (m_in.Size() < 0) {
        error = m_in.Name() + ": TIFF must be read from a file, not a stream";
        return false;
    }
    // The "m" in the mode tells libtiff not to memory-map the file.
    if (!m_tiff.Open(m_in.File(), m_in.Name(), "rm")) {
        error = m_in.Name() + ": not a readable TIFF file: " + m_tiff.LastError("unknown error");
        return false;
    }
    TIFF *tif = m_tiff.Handle();
    // TIFFGetField writes through untyped variable arguments, so each variable must have exactly
    // the type libtiff uses for its tag: 32 bits for the sizes, 16 bits for the tags below. A
    // wrong type compiles and corrupts the stack.
    std::uint32_t width = 0, height = 0;
    std::uint16_t photometric = 0, bits = 1, samples = 1, format = SAMPLEFORMAT_UINT,
                  planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
        error = m_in.Name() + ": damaged TIFF: no image size";
        return false;
    }
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
        error = m_in.Name() + ": damaged TIFF: no photometric interpretation";
        return false;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);

    // JPEG-compressed YCbCr is RGB once libtiff's JPEG codec converts it.
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && bits == 8 && samples == 3 &&
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
        photometric = PHOTOMETRIC_RGB;

    std::string refusal = Refusal(photometric, bits, samples, format);
    if (!refusal.empty()) {
        error =
            m_in.Name() + ": " + refusal + ": only RGB images with 8 or 16 bits per sample can be corrected";
        return false;
    }
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) {
        error = m_in.Name() + ": image size " + std::to_string(width) + " x " + std::to_string(height) +
                " out of range";
        return false;
    }
    m_info.format = ImageFormat::Tiff;
    m_info.width = width;
    m_info.height = height;
    m_info.bitsPerSample = bits;
    m_info.channels = samples;
    m_info.tiffCompression = compression;
    // Refusal has turned away fewer than three samples, so the subtraction cannot wrap. An image
    // with 4 samples gets one entry.
    m_info.extras.assign(samples - 3u, ExtraKind::Unspecified);
    std::uint16_t extraCount = 0;
    std::uint16_t *extraKinds = nullptr;
    // The tag's count may differ from samples - 3, so the loop stops at the smaller of the two.
    // Kinds above EXTRASAMPLE_UNASSALPHA stay Unspecified; for the others the cast relies on
    // ExtraKind having libtiff's numbers.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraKinds)
        for (std::uint16_t i = 0; i < extraCount && i < m_info.extras.size(); ++i)
            if (extraKinds[i] <= EXTRASAMPLE_UNASSALPHA)
                m_info.extras[i] = static_cast<ExtraKind>(extraKinds[i]);
    ReadMetadata();

    m_tiled = TIFFIsTiled(tif) != 0;
    m_planar = planar == PLANARCONFIG_SEPARATE;
    if (m_tiled) {
        std::uint32_t tileLength = 0;
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &m_tileWidth) ||
            !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength) || m_tileWidth == 0 || tileLength == 0) {
            error = m_in.Name() + ": damaged TIFF: bad tile size";
            return false;
        }
        m_blockHeight = tileLength;
    } else {
        // Without the tag libtiff supplies a huge default that means one strip for the whole
        // image, and the minimum below brings it down to the height. Zero is read the same way,
        // which also keeps ReadRowsUnguarded from dividing by zero.
        std::uint32_t rowsPerStrip = height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        m_blockHeight = rowsPerStrip == 0 ? height : rowsPerStrip;
    }
    // This changes the value only when the first block already covers the whole image, so blocks
    // still start on strip and tile boundaries. Tiles 256 rows high on an image of 100 rows give a
    // single block of 100 rows at row 0.
    m_blockHeight = std::min(m_blockHeight, height);
    return CheckBlockSizes(error);
}

// Refuses sizes that no honest file of this size has, before any buffer is
// obtained for them.
bool TiffReader::CheckBlockSizes(std::string &error) {
    const std::size_t plausible = PlausibleDecodedBytes(m_in.Size());
    const std::size_t rowBytes = m_info.RowBytes();
    if (rowBytes > plausible) {
        error = m_in.Name() + ": damaged TIFF: rows of " + std::to_string(rowBytes) +
                " bytes are larger than the file could hold";
        return false;
    }
    // Chunky strips are exempt because they are read row by row without m_block. Dividing instead
    // of multiplying avoids overflow, and passing the test bounds the size that FillBlock later
    // gives m_block.
    if ((m_tiled || m_planar) && rowBytes > plausible / m_blockHeight) {
        error = m_in.Name() + ": damaged TIFF: blocks of " + Plural(m_blockHeight, "row") +
                " are larger than the file could hold";
        return false;
    }
    if (!m_tiled)
        return true;
    // A planar tile holds one channel: with 16-bit RGB a pixel takes 2 bytes there, against 6 in a
    // chunky tile.
    const std::uint64_t tilePixelBytes =
        m_planar ? m_info.BytesPerSample() : m_info.BytesPerSample() * m_info.channels;
    const std::uint64_t tileRowBytes = std::uint64_t(m_tileWidth) * tilePixelBytes;
    // FillBlockFromTiles steps through a decoded tile by this row size, so libtiff has to agree on
    // it. Zero or less means libtiff could not compute one. Agreement also makes the later cast to
    // size_t lossless.
    if (tmsize_t libtiffRowBytes = TIFFTileRowSize(m_tiff.Handle());
        libtiffRowBytes <= 0 || static_cast<std::uint64_t>(libtiffRowBytes) != tileRowBytes) {
        error = Damaged("bad tile size");
        return false;
    }
    // Only the rows of a tile inside the image are decoded; a tile wider
    // than the image costs its overhang on each of them.
    const std::uint64_t width = m_tileWidth > m_info.width ? m_tileWidth : m_info.width;
    // An image 100 pixels wide with tiles 256 wide, in 8-bit chunky RGB, has an overhang of 156 *
    // 3 = 468 bytes per row. For blocks of 256 rows the limit is 16777216 / 256 = 65536, so it
    // passes. Tiles no wider than the image count as zero.
    const std::uint64_t overhangPerRow = (width - m_info.width) * tilePixelBytes;
    if (overhangPerRow > kMaxTileOverhang / m_blockHeight) {
        std::uint32_t tileLength = 0;
        // Asked for again because m_blockHeight may have been cut to the image height, and the
        // message should give the tile's own length.
        TIFFGetField(m_tiff.Handle(), TIFFTAG_TILELENGTH, &tileLength);
        error = m_in.Name() + ": damaged TIFF: tiles of " + std::to_string(m_tileWidth) + " x " +
                std::to_string(tileLength) + " pixels are far wider than the image (" +
                std::to_string(m_info.width) + " x " + std::to_string(m_info.height) + ")";
        return false;
    }
    m_tileRowBytes = static_cast<std::size_t>(tileRowBytes);
    return true;
}

void TiffReader::ReadMetadata() {
    TIFF *tif = m_tiff.Handle();
    Metadata &meta = m_info.metadata;
    float x = 0, y = 0;
    // Both axes must be present and above zero, which NaN is not. A missing or unknown unit is
    // taken as inches.
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) && x > 0 &&
        y > 0) {
        std::uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        meta.hasResolution = true;
        meta.xResolution = x;
        meta.yResolution = y;
        meta.resolutionUnit = unit == RESUNIT_CENTIMETER ? ResolutionUnit::Centimetre
                              : unit == RESUNIT_NONE     ? ResolutionUnit::None
                                                         : ResolutionUnit::Inch;
    }
    std::uint16_t orientation = 0;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
        meta.orientation = orientation;
    for (const TiffTextTag &text : kTiffTextTags) {
        const char *value = nullptr;
        if (TIFFGetField(tif, text.tag, &value) && value)
            meta.Set(text.key, value);
    }
    std::uint32_t iccSize = 0;
    void *icc = nullptr;
    // Records just that a profile is present. The bytes belong to libtiff and are not kept.
    m_info.hadIccProfile = TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && iccSize > 0;
}

bool TiffReader::ReadRows(void *rows, std::uint32_t count, std::string &error) {
    // m_nextRow never passes the height, so this subtraction cannot wrap, whereas m_nextRow +
    // count could.
    if (count > m_info.height - m_nextRow) {
        error = m_in.Name() + ": read past the last row";
        return false;
    }
    try {
        return ReadRowsUnguarded(static_cast<std::uint8_t *>(rows), count, error);
    } catch (const std::exception &failure) {
        error = ReadFailure(m_in.Name(), "TIFF", failure);
        return false;
    }
}

bool TiffReader::ReadRowsUnguarded(std::uint8_t *out, std::uint32_t count, std::string &error) {
    if (!m_tiled && !m_planar)
        return ReadScanlines(out, count, error);
    const std::size_t rowBytes = m_info.RowBytes();
    while (count > 0) {
        // The division rounds down to the start of the block holding the row. With blocks of 32
        // rows, reading 50 rows from row 20 takes 12 from the block at 0, 32 from the block at 32
        // and 6 from the block at 64.
        if (m_nextRow < m_blockFirst || m_nextRow >= m_blockFirst + m_blockRows)
            if (!FillBlock(m_nextRow / m_blockHeight * m_blockHeight, error))
                return false;
        std::uint32_t take = std::min(count, m_blockFirst + m_blockRows - m_nextRow);
        std::memcpy(out, m_block.data() + (m_nextRow - m_blockFirst) * rowBytes, take * rowBytes);
        out += take * rowBytes;
        m_nextRow += take;
        count -= take;
    }
    return true;
}

bool TiffReader::ReadScanlines(std::uint8_t *out, std::uint32_t count, std::string &error) {
    const std::size_t rowBytes = m_info.RowBytes();
    // m_nextRow moves on only after a row is decoded, so the error names the row that failed.
    // Ascending order matters for speed: libtiff decodes a compressed strip from its start, and
    // going back would begin it again.
    for (std::uint32_t i = 0; i < count; ++i, ++m_nextRow, out += rowBytes)
        if (TIFFReadScanline(m_tiff.Handle(), out, m_nextRow, 0) < 0) {
            error = Damaged("cannot decode row") + " (row " + std::to_string(m_nextRow) + ")";
            return false;
        }
    return true;
}

bool TiffReader::FillBlock(std::uint32_t firstRow, std::string &error) {
    m_blockFirst = firstRow;
    // The last block may be shorter: 100 rows in blocks of 32 leave 4 rows for the block at row
    // 96.
    m_blockRows = std::min(m_blockHeight, m_info.height - firstRow);
    m_block.resize(m_blockRows * m_info.RowBytes());
    return m_tiled ? FillBlockFromTiles(error) : FillBlockFromStrips(error);
}

// Planar strips: each plane's rows of the block come from that plane's strip.
bool TiffReader::FillBlockFromStrips(std::string &error) {
    const std::size_t sampleBytes = m_info.BytesPerSample();
    const std::size_t channels = m_info.channels;
    m_piece.resize(m_info.width * sampleBytes);
    // The plane is the outer loop so that libtiff can run through each plane's strip once.
    // Changing planes on every row would make it load and decode the strips over and over.
    for (std::uint16_t plane = 0; plane < channels; ++plane)
        for (std::uint32_t r = 0; r < m_blockRows; ++r) {
            std::uint32_t row = m_blockFirst + r;
            if (TIFFReadScanline(m_tiff.Handle(), m_piece.data(), row, plane) < 0) {
                error = Damaged("cannot decode row") + " (row " + std::to_string(row) + ")";
                return false;
            }
            // In 16-bit RGB, plane 2 starts at byte 4 of the row and moves on by 6, so its sample
            // at x = 5 lands at byte 34.
            std::uint8_t *dst = m_block.data() + r * m_info.RowBytes() + plane * sampleBytes;
            const std::uint8_t *src = m_piece.data();
            for (std::uint32_t x = 0; x < m_info.width;
                 ++x, dst += channels * sampleBytes, src += sampleBytes)
                std::memcpy(dst, src, sampleBytes);
        }
    return true;
}

bool TiffReader::FillBlockFromTiles(std::string &error) {
    TIFF *tif = m_tiff.Handle();
    const std::size_t sampleBytes = m_info.BytesPerSample();
    const std::size_t channels = m_info.channels;
    const std::size_t pixelBytes = channels * sampleBytes;
    // Tiles past the image's last row (the bottom edge, or tiles taller than
    // the image) are decoded only down to it.
    const tmsize_t wanted = static_cast<tmsize_t>(m_blockRows * m_tileRowBytes);
    m_piece.resize(static_cast<std::size_t>(wanted));
    const std::uint16_t planes = m_planar ? static_cast<std::uint16_t>(channels) : 1;
    for (std::uint16_t plane = 0; plane < planes; ++plane)
        for (std::uint32_t x0 = 0; x0 < m_info.width; x0 += m_tileWidth) {
            const ttile_t tile = TIFFComputeTile(tif, x0, m_blockFirst, 0, plane);
            // libtiff returns the number of bytes decoded. A short tile is an error too, since the
            // rest of m_piece could still hold the previous tile's pixels.
            if (TIFFReadEncodedTile(tif, tile, m_piece.data(), wanted) != wanted) {
                error = Damaged("cannot decode tile") + " (at row " + std::to_string(m_blockFirst) +
                        ", column " + std::to_string(x0) + ")";
                return false;
            }
            // An image 600 pixels wide with tiles 256 wide has tiles at 0, 256 and 512; the last
            // supplies 88 columns, and its padding is not copied.
            std::uint32_t columns = std::min(m_tileWidth, m_info.width - x0);
            for (std::uint32_t r = 0; r < m_blockRows; ++r) {
                const std::uint8_t *src = m_piece.data() + r * m_tileRowBytes;
                std::uint8_t *dst = m_block.data() + r * m_info.RowBytes() + x0 * pixelBytes;
                // Chunky tile rows are already interleaved and are copied whole. Planar ones hold
                // a single channel, whose samples are spread out one pixel apart below.
                if (!m_planar) {
                    std::memcpy(dst, src, columns * pixelBytes);
                    continue;
                }
                dst += plane * sampleBytes;
                for (std::uint32_t x = 0; x < columns; ++x, dst += pixelBytes, src += sampleBytes)
                    std::memcpy(dst, src, sampleBytes);
            }
        }
    return true;
}

} // namespace

std::unique_ptr<ImageReader> OpenTiffReader(const std::string &path, std::string &error) {
    auto reader = std::make_unique<TiffReader>();
    if (!reader->Open(path, error))
        return nullptr;
    return reader;
}

} // namespace tintara::io
