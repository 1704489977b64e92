// TIFF input through libtiff: RGB with 8 or 16 bits per sample, chunky or
// planar, strips or tiles, any compression libtiff decodes, and palette
// images expanded to RGB. Rows are read as they are needed, so memory stays
// at one strip or one row of tiles; with several workers, compressed strips
// or rows of tiles are decoded ahead on the workers (each with a libtiff
// handle of its own) up to a fixed number of bytes.
// Every buffer is sized by what the image needs, never by a header's claim
// alone: a tile is decoded only down to the image's last row, and a tile
// much wider than the image is refused as damage.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "imageio/BlockPrefetcher.h"
#include "imageio/ImageIO.h"
#include "imageio/InputFile.h"
#include "imageio/TiffStream.h"
#include "imageio/TiffTextTags.h"

namespace tintara::imageio {

namespace {

// The rows decoded of the tiles of one block may reach past the image's
// right edge by at most this much in all: honest writers pad a narrow image
// to one tile of a few hundred pixels, never to millions.
constexpr std::uint64_t kMaxTileOverhang = 16u << 20;
// Blocks decoded ahead by the workers take at most this much in all.
constexpr std::size_t kMaxBytesAhead = 256u << 20;
// Chunky strips up to this size are decoded whole, larger ones a row at a
// time. The choice never depends on the number of workers, so neither do
// the rows of a damaged file.
constexpr std::size_t kMaxWholeStripBytes = 64u << 20;

std::string Plural(std::uint32_t n, const char *word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Why an image with these tags is not one we correct, or empty when it is.
std::string Refusal(std::uint16_t photometric, std::uint16_t bits, std::uint16_t samples,
                    std::uint16_t format) {
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        return bits == 1 ? "1-bit (bilevel) image"
                         : "greyscale image (" + Plural(samples, "sample") + " per pixel)";
    case PHOTOMETRIC_PALETTE:
        if (samples != 1)
            return "palette image with " + Plural(samples, "sample") + " per pixel";
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
            return "palette image with " + std::to_string(bits) + "-bit indexes";
        return format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID ? "" : "palette image of signed indexes";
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


bool TakesPredictor(std::uint16_t compression) {
    return compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
           compression == COMPRESSION_DEFLATE || compression == COMPRESSION_LZMA || compression == COMPRESSION_ZSTD;
}

// How the file stores its rows, as every decoder of it must know.
struct TiffLayout {
    std::string path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t blockHeight = 0; // rows per strip or per tile
    std::uint32_t tileWidth = 0;
    std::size_t tileRowBytes = 0;  // one row of one tile (of one plane)
    bool tiled = false;
    bool planar = false;
    bool jpegAsRgb = false;        // JPEG-compressed YCbCr, converted by libtiff
    std::size_t sampleBits = 0;
    std::size_t channels = 0;      // samples per stored pixel
    std::size_t storedRowBytes = 0;

    bool wholeStrips = false;      // chunky strips decoded a strip at a time

    std::uint32_t Blocks() const { return (height + blockHeight - 1) / blockHeight; }
    std::uint32_t RowsOf(std::uint32_t block) const {
        return std::min(blockHeight, height - block * blockHeight);
    }
};

// Decodes blocks of rows (a strip, the strips of each plane, or a row of
// tiles) through one libtiff handle into the file's chunky row layout.
class BlockDecoder {
public:
    BlockDecoder(const TiffLayout &layout, TiffStream &tiff, const std::string &name)
        : m_layout(layout), m_tiff(&tiff), m_name(name) {}
    // A decoder with a handle of its own on the same file.
    BlockDecoder(const TiffLayout &layout, const std::string &name) : m_layout(layout), m_name(name) {}

    bool OpenOwnHandle(std::string &error) {
        if (!m_in.Open(m_layout.path, error))
            return false;
        m_own = std::make_unique<TiffStream>();
        if (!m_own->Open(m_in.File(), m_name, "rm")) {
            error = m_name + ": not a readable TIFF file: " + m_own->LastError("unknown error");
            return false;
        }
        if (m_layout.jpegAsRgb)
            TIFFSetField(m_own->Handle(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        m_tiff = m_own.get();
        return true;
    }

    // What libtiff leaves unwritten in a damaged block (a deflate stream
    // longer than its strip, say) comes out as zeros, never as the bytes of
    // an earlier block.
    bool Fill(std::uint32_t block, std::vector<std::uint8_t> &out, std::string &error) {
        const std::uint32_t first = block * m_layout.blockHeight;
        const std::uint32_t rows = m_layout.RowsOf(block);
        out.assign(std::size_t(rows) * m_layout.storedRowBytes, 0);
        if (m_layout.tiled)
            return FromTiles(first, rows, out.data(), error);
        if (m_layout.planar)
            return FromPlanarStrips(first, rows, out.data(), error);
        return FromStrip(first, rows, out.data(), error);
    }

private:
    std::string Damaged(const char *what) const { return m_name + ": damaged TIFF: " + m_tiff->LastError(what); }

    bool FromStrip(std::uint32_t first, std::uint32_t rows, std::uint8_t *out, std::string &error) {
        TIFF *tif = m_tiff->Handle();
        const tmsize_t wanted = static_cast<tmsize_t>(rows * m_layout.storedRowBytes);
        if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, first, 0), out, wanted) != wanted) {
            error = Damaged("cannot decode strip") + " (rows from " + std::to_string(first) + ")";
            return false;
        }
        return true;
    }

    // Planar strips: each plane's rows of the block come from that plane's strip.
    bool FromPlanarStrips(std::uint32_t first, std::uint32_t rows, std::uint8_t *out, std::string &error) {
        TIFF *tif = m_tiff->Handle();
        const std::size_t sampleBytes = m_layout.sampleBits / 8;
        const std::size_t channels = m_layout.channels;
        const std::size_t planeRowBytes = std::size_t(m_layout.width) * sampleBytes;
        const tmsize_t wanted = static_cast<tmsize_t>(rows * planeRowBytes);
        for (std::uint16_t plane = 0; plane < channels; ++plane) {
            m_piece.assign(static_cast<std::size_t>(wanted), 0);
            if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, first, plane), m_piece.data(), wanted) != wanted) {
                error = Damaged("cannot decode strip") + " (rows from " + std::to_string(first) + ", plane " +
                        std::to_string(plane) + ")";
                return false;
            }
            for (std::uint32_t r = 0; r < rows; ++r) {
                std::uint8_t *dst = out + r * m_layout.storedRowBytes + plane * sampleBytes;
                const std::uint8_t *src = m_piece.data() + r * planeRowBytes;
                for (std::uint32_t x = 0; x < m_layout.width; ++x, dst += channels * sampleBytes, src += sampleBytes)
                    std::memcpy(dst, src, sampleBytes);
            }
        }
        return true;
    }

    bool FromTiles(std::uint32_t first, std::uint32_t rows, std::uint8_t *out, std::string &error) {
        TIFF *tif = m_tiff->Handle();
        const std::size_t sampleBytes = m_layout.sampleBits / 8;
        const std::size_t channels = m_layout.channels;
        const std::size_t pixelBytes = channels * sampleBytes;
        // Tiles past the image's last row (the bottom edge, or tiles taller
        // than the image) are decoded only down to it.
        const tmsize_t wanted = static_cast<tmsize_t>(rows * m_layout.tileRowBytes);
        const std::uint16_t planes = m_layout.planar ? static_cast<std::uint16_t>(channels) : 1;
        for (std::uint16_t plane = 0; plane < planes; ++plane)
            for (std::uint32_t x0 = 0; x0 < m_layout.width; x0 += m_layout.tileWidth) {
                m_piece.assign(static_cast<std::size_t>(wanted), 0);
                const ttile_t tile = TIFFComputeTile(tif, x0, first, 0, plane);
                if (TIFFReadEncodedTile(tif, tile, m_piece.data(), wanted) != wanted) {
                    error = Damaged("cannot decode tile") + " (at row " + std::to_string(first) + ", column " +
                            std::to_string(x0) + ")";
                    return false;
                }
                std::uint32_t columns = std::min(m_layout.tileWidth, m_layout.width - x0);
                for (std::uint32_t r = 0; r < rows; ++r) {
                    const std::uint8_t *src = m_piece.data() + r * m_layout.tileRowBytes;
                    std::uint8_t *dst = out + r * m_layout.storedRowBytes + x0 * pixelBytes;
                    if (!m_layout.planar) {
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

    const TiffLayout &m_layout;
    InputFile m_in;
    std::unique_ptr<TiffStream> m_own;
    TiffStream *m_tiff = nullptr;
    std::string m_name;
    std::vector<std::uint8_t> m_piece;
};

class TiffReader final : public ImageReader {
public:
    bool Open(const std::string &path, unsigned threads, std::string &error);
    bool ReadRows(void *rows, std::uint32_t count, std::string &error) override;

private:
    bool OpenUnguarded(const std::string &path, unsigned threads, std::string &error);
    bool CheckBlockSizes(std::string &error);
    bool ReadPalette(std::uint16_t bits, std::string &error);
    void StartWorkers(unsigned threads, std::uint16_t compression);
    bool ReadRowsUnguarded(std::uint8_t *out, std::uint32_t count, std::string &error);
    bool LoadBlock(std::uint32_t block, std::string &error);
    void Expand(const std::uint8_t *stored, std::uint8_t *out, std::uint32_t rows) const;
    std::string Damaged(const char *what) const;
    void ReadMetadata();

    InputFile m_in;
    TiffStream m_tiff;
    TiffLayout m_layout;
    std::unique_ptr<BlockDecoder> m_decoder; // strips of planes and tiles, on this thread
    std::vector<std::unique_ptr<BlockDecoder>> m_workerDecoders;
    std::unique_ptr<BlockPrefetcher> m_prefetch;
    std::uint32_t m_nextRow = 0;
    std::vector<std::uint8_t> m_block;       // the block being read, in the file's layout
    const std::uint8_t *m_blockData = nullptr;
    std::uint32_t m_blockFirst = 0;
    std::uint32_t m_blockRows = 0;
    bool m_haveBlock = false;
    // A palette image: its colour map (R entries, then G, then B) and one
    // row of indexes.
    std::vector<std::uint16_t> m_palette;
    std::vector<std::uint8_t> m_indexRow;
};

std::string TiffReader::Damaged(const char *what) const {
    return m_in.Name() + ": damaged TIFF: " + m_tiff.LastError(what);
}

bool TiffReader::Open(const std::string &path, unsigned threads, std::string &error) {
    try {
        return OpenUnguarded(path, threads, error);
    } catch (const std::exception &failure) {
        error = ReadFailure(DisplayName(path), "TIFF", failure);
        return false;
    }
}

bool TiffReader::OpenUnguarded(const std::string &path, unsigned threads, std::string &error) {
    if (!m_in.Open(path, error))
        return false;
    if (m_in.Size() < 0) {
        error = m_in.Name() + ": TIFF must be read from a file, not a stream";
        return false;
    }
    if (!m_tiff.Open(m_in.File(), m_in.Name(), "rm")) {
        error = m_in.Name() + ": not a readable TIFF file: " + m_tiff.LastError("unknown error");
        return false;
    }
    TIFF *tif = m_tiff.Handle();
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
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) {
        photometric = PHOTOMETRIC_RGB;
        m_layout.jpegAsRgb = true;
    }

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
    const bool palette = photometric == PHOTOMETRIC_PALETTE;
    m_info.format = ImageFormat::Tiff;
    m_info.width = width;
    m_info.height = height;
    m_info.bitsPerSample = bits;
    m_info.channels = palette ? 3 : samples;
    m_info.tiffCompression = compression;
    if (TakesPredictor(compression)) {
        std::uint16_t predictor = PREDICTOR_NONE;
        TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
        m_info.tiffPredictor = predictor;
    }
    m_info.extras.assign(m_info.channels - 3u, ExtraKind::Unspecified);
    std::uint16_t extraCount = 0;
    std::uint16_t *extraKinds = nullptr;
    if (!palette && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraKinds)
        for (std::uint16_t i = 0; i < extraCount && i < m_info.extras.size(); ++i)
            if (extraKinds[i] <= EXTRASAMPLE_UNASSALPHA)
                m_info.extras[i] = static_cast<ExtraKind>(extraKinds[i]);
    ReadMetadata();

    m_layout.path = path;
    m_layout.width = width;
    m_layout.height = height;
    m_layout.tiled = TIFFIsTiled(tif) != 0;
    m_layout.planar = planar == PLANARCONFIG_SEPARATE && samples > 1;
    m_layout.sampleBits = bits;
    m_layout.channels = samples;
    m_layout.storedRowBytes = (std::size_t(width) * samples * bits + 7) / 8;
    if (m_layout.tiled) {
        std::uint32_t tileLength = 0;
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &m_layout.tileWidth) ||
            !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength) || m_layout.tileWidth == 0 || tileLength == 0) {
            error = m_in.Name() + ": damaged TIFF: bad tile size";
            return false;
        }
        m_layout.blockHeight = tileLength;
    } else {
        std::uint32_t rowsPerStrip = height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        m_layout.blockHeight = rowsPerStrip == 0 ? height : rowsPerStrip;
    }
    m_layout.blockHeight = std::min(m_layout.blockHeight, height);
    if (palette && !ReadPalette(bits, error))
        return false;
    if (!CheckBlockSizes(error))
        return false;
    const std::size_t stripBytes = std::size_t(m_layout.blockHeight) * m_layout.storedRowBytes;
    // Uncompressed strips are read row by row straight into the caller's
    // rows: decoding them whole would only add a copy.
    m_layout.wholeStrips = !m_layout.tiled && !m_layout.planar && compression != COMPRESSION_NONE &&
                           stripBytes <= std::min(kMaxWholeStripBytes, PlausibleDecodedBytes(m_in.Size()));
    m_decoder = std::make_unique<BlockDecoder>(m_layout, m_tiff, m_in.Name());
    StartWorkers(threads, compression);
    return true;
}

// Refuses sizes that no honest file of this size has, before any buffer is
// obtained for them.
bool TiffReader::CheckBlockSizes(std::string &error) {
    const std::size_t plausible = PlausibleDecodedBytes(m_in.Size());
    const std::size_t rowBytes = std::max(m_info.RowBytes(), m_layout.storedRowBytes);
    const std::uint32_t blockHeight = m_layout.blockHeight;
    if (rowBytes > plausible) {
        error = m_in.Name() + ": damaged TIFF: rows of " + std::to_string(rowBytes) +
                " bytes are larger than the file could hold";
        return false;
    }
    if ((m_layout.tiled || m_layout.planar) && rowBytes > plausible / blockHeight) {
        error = m_in.Name() + ": damaged TIFF: blocks of " + Plural(blockHeight, "row") +
                " are larger than the file could hold";
        return false;
    }
    if (!m_layout.tiled)
        return true;
    if (m_layout.sampleBits < 8) {
        error = m_in.Name() + ": palette image in tiles of " + std::to_string(m_layout.sampleBits) +
                "-bit indexes: only RGB images with 8 or 16 bits per sample can be corrected";
        return false;
    }
    const std::uint64_t sampleBytes = m_layout.sampleBits / 8;
    const std::uint64_t tilePixelBytes = m_layout.planar ? sampleBytes : sampleBytes * m_layout.channels;
    const std::uint64_t tileRowBytes = std::uint64_t(m_layout.tileWidth) * tilePixelBytes;
    if (tmsize_t libtiffRowBytes = TIFFTileRowSize(m_tiff.Handle());
        libtiffRowBytes <= 0 || static_cast<std::uint64_t>(libtiffRowBytes) != tileRowBytes) {
        error = Damaged("bad tile size");
        return false;
    }
    // Only the rows of a tile inside the image are decoded; a tile wider
    // than the image costs its overhang on each of them.
    const std::uint64_t width = m_layout.tileWidth > m_info.width ? m_layout.tileWidth : m_info.width;
    const std::uint64_t overhangPerRow = (width - m_info.width) * tilePixelBytes;
    if (overhangPerRow > kMaxTileOverhang / blockHeight) {
        std::uint32_t tileLength = 0;
        TIFFGetField(m_tiff.Handle(), TIFFTAG_TILELENGTH, &tileLength);
        error = m_in.Name() + ": damaged TIFF: tiles of " + std::to_string(m_layout.tileWidth) + " x " +
                std::to_string(tileLength) + " pixels are far wider than the image (" +
                std::to_string(m_info.width) + " x " + std::to_string(m_info.height) + ")";
        return false;
    }
    m_layout.tileRowBytes = static_cast<std::size_t>(tileRowBytes);
    return true;
}

// The colour map becomes 8-bit RGB when every entry is an 8-bit value
// scaled to 16 bits (or, as some old writers did, left at 8 bits), else
// 16-bit RGB.
bool TiffReader::ReadPalette(std::uint16_t bits, std::string &error) {
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(m_tiff.Handle(), TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
        error = m_in.Name() + ": damaged TIFF: palette image without a colour map";
        return false;
    }
    const std::size_t entries = std::size_t(1) << bits;
    m_palette.assign(red, red + entries);
    m_palette.insert(m_palette.end(), green, green + entries);
    m_palette.insert(m_palette.end(), blue, blue + entries);
    bool scaled = true, narrow = true;
    for (std::uint16_t v : m_palette) {
        scaled = scaled && v % 257 == 0;
        narrow = narrow && v < 256;
    }
    if (scaled || narrow) {
        for (std::uint16_t &v : m_palette)
            v = scaled ? static_cast<std::uint16_t>(v / 257) : v;
        m_info.bitsPerSample = 8;
    } else {
        m_info.bitsPerSample = 16;
    }
    m_indexRow.resize(m_layout.storedRowBytes);
    return true;
}

// Compressed blocks are decoded ahead on the workers when there is more
// than one of each; uncompressed ones cost only the copy.
void TiffReader::StartWorkers(unsigned threads, std::uint16_t compression) {
    const std::uint32_t blocks = m_layout.Blocks();
    const std::size_t blockBytes = std::size_t(m_layout.blockHeight) * m_layout.storedRowBytes;
    const bool inBlocks = m_layout.tiled || m_layout.planar || m_layout.wholeStrips;
    if (threads < 2 || compression == COMPRESSION_NONE || blocks < 2 || !inBlocks)
        return;
    std::size_t slots = std::min<std::size_t>(std::size_t(threads) * BlockPrefetcher::kBlocksPerWorker,
                                              kMaxBytesAhead / std::max<std::size_t>(blockBytes, 1));
    if (slots < 2)
        return;
    const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(threads, slots));
    for (unsigned w = 0; w < workers; ++w) {
        auto decoder = std::make_unique<BlockDecoder>(m_layout, m_in.Name());
        std::string ignored;
        // Without handles of their own the rows are read on this thread.
        if (!decoder->OpenOwnHandle(ignored)) {
            m_workerDecoders.clear();
            return;
        }
        m_workerDecoders.push_back(std::move(decoder));
    }
    m_prefetch = std::make_unique<BlockPrefetcher>(
        workers, blocks, slots,
        [this](std::uint32_t block, std::vector<std::uint8_t> &out, unsigned worker, std::string &error) {
            return m_workerDecoders[worker]->Fill(block, out, error);
        });
}

void TiffReader::ReadMetadata() {
    TIFF *tif = m_tiff.Handle();
    Metadata &meta = m_info.metadata;
    float x = 0, y = 0;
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
    m_info.hadIccProfile = TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && iccSize > 0;
}

bool TiffReader::ReadRows(void *rows, std::uint32_t count, std::string &error) {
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

// Indexes to colours: 1, 2 and 4-bit indexes are packed from the high bit.
void TiffReader::Expand(const std::uint8_t *stored, std::uint8_t *out, std::uint32_t rows) const {
    const std::size_t entries = m_palette.size() / 3;
    const std::size_t bits = m_layout.sampleBits;
    for (std::uint32_t r = 0; r < rows; ++r, stored += m_layout.storedRowBytes)
        for (std::uint32_t x = 0; x < m_info.width; ++x) {
            std::size_t index;
            if (bits == 16) {
                std::uint16_t v;
                std::memcpy(&v, stored + 2 * x, 2);
                index = v;
            } else if (bits == 8) {
                index = stored[x];
            } else {
                const std::size_t bit = x * bits;
                index = (stored[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            }
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint16_t v = m_palette[c * entries + index];
                if (m_info.bitsPerSample == 8)
                    *out++ = static_cast<std::uint8_t>(v);
                else {
                    std::memcpy(out, &v, 2);
                    out += 2;
                }
            }
        }
}

bool TiffReader::LoadBlock(std::uint32_t block, std::string &error) {
    m_blockFirst = block * m_layout.blockHeight;
    m_blockRows = m_layout.RowsOf(block);
    if (m_prefetch) {
        const std::vector<std::uint8_t> *rows = m_prefetch->Take(block, error);
        if (!rows)
            return false;
        m_blockData = rows->data();
    } else {
        if (!m_decoder->Fill(block, m_block, error))
            return false;
        m_blockData = m_block.data();
    }
    m_haveBlock = true;
    return true;
}

bool TiffReader::ReadRowsUnguarded(std::uint8_t *out, std::uint32_t count, std::string &error) {
    const std::size_t rowBytes = m_info.RowBytes();
    const bool palette = !m_palette.empty();
    // Long chunky strips are streamed a row at a time.
    if (!m_layout.tiled && !m_layout.planar && !m_layout.wholeStrips) {
        for (std::uint32_t i = 0; i < count; ++i, ++m_nextRow, out += rowBytes) {
            std::uint8_t *target = palette ? m_indexRow.data() : out;
            if (TIFFReadScanline(m_tiff.Handle(), target, m_nextRow, 0) < 0) {
                error = Damaged("cannot decode row") + " (row " + std::to_string(m_nextRow) + ")";
                return false;
            }
            if (palette)
                Expand(target, out, 1);
        }
        return true;
    }
    while (count > 0) {
        if (!m_haveBlock || m_nextRow >= m_blockFirst + m_blockRows)
            if (!LoadBlock(m_nextRow / m_layout.blockHeight, error))
                return false;
        const std::uint32_t take = std::min(count, m_blockFirst + m_blockRows - m_nextRow);
        const std::uint8_t *stored = m_blockData + (m_nextRow - m_blockFirst) * m_layout.storedRowBytes;
        if (palette)
            Expand(stored, out, take);
        else
            std::memcpy(out, stored, take * rowBytes);
        out += take * rowBytes;
        m_nextRow += take;
        count -= take;
    }
    return true;
}

} // namespace

std::unique_ptr<ImageReader> OpenTiffReader(const std::string &path, unsigned threads, std::string &error) {
    auto reader = std::make_unique<TiffReader>();
    if (!reader->Open(path, threads, error))
        return nullptr;
    return reader;
}

std::unique_ptr<ImageReader> OpenTiffReader(const std::string &path, std::string &error) {
    return OpenTiffReader(path, 1, error);
}

} // namespace tintara::imageio
