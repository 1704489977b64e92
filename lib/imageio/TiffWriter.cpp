// TIFF output through libtiff: chunky RGB strips, 8 or 16 bits per sample,
// extra channels declared as they came, BigTIFF once the data could pass
// the 4 GiB limit of classic TIFF. Strips are compressed on a pool of
// workers (deflate through libdeflate, the other codecs through libtiff's
// own, one small in-memory TIFF a strip) and written in order as raw
// strips, so the file is the same whatever the number of workers.
#include <libdeflate.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "imageio/ImageIO.h"
#include "imageio/FormatRegistry.h"
#include "imageio/OrderedEncoder.h"
#include "imageio/TiffStream.h"
#include "imageio/TiffTextTags.h"

namespace tintara::imageio {

namespace {

// Strips of about this many bytes: small enough to stream, large enough
// for the codecs to work well.
constexpr std::size_t kStripBytes = 256u << 10;
// Classic TIFF offsets are 32-bit; leave room for compression overhead.
constexpr std::uint64_t kClassicTiffLimit = 3ull << 30;
// libtiff's deflate level when none is set.
constexpr int kTiffDeflateLevel = 6;

// Keeps a lossless input codec when this libtiff can write it and otherwise falls back by input
// format. A TIFF input compressed with JPEG, for example, reaches the default case and comes out
// as deflate.
std::uint16_t LosslessCodec(std::uint16_t input, ImageFormat inputFormat) {
    switch (input) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
        // A known codec that was not built into libtiff leaves the switch here and takes the same
        // fallback as a lossy one.
        if (TIFFIsCODECConfigured(input))
            return input;
        break;
    // The older deflate code is rewritten as the Adobe one, so the rest of the writer has a single
    // deflate value to test for.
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

// Both Open and TiffTakes resolve the codec through this function, so the level is checked against
// the codec that is really used. An explicit choice is returned without asking whether libtiff has
// it; Open makes that test.
std::uint16_t ChooseCodec(const ImageInfo &info, Compression compression) {
    switch (compression) {
    case Compression::None:
        return COMPRESSION_NONE;
    case Compression::Lzw:
        return COMPRESSION_LZW;
    case Compression::Deflate:
        return COMPRESSION_ADOBE_DEFLATE;
    case Compression::Zstd:
        return COMPRESSION_ZSTD;
    case Compression::Input:
        break;
    }
    // For input that is not TIFF the codec is passed as 0, which matches no case in LosslessCodec,
    // so the input format alone decides.
    return LosslessCodec(info.format == ImageFormat::Tiff ? info.tiffCompression : 0, info.format);
}

bool TakesPredictor(std::uint16_t codec) {
    return codec == COMPRESSION_LZW || codec == COMPRESSION_ADOBE_DEFLATE || codec == COMPRESSION_LZMA ||
           codec == COMPRESSION_ZSTD;
}

// Horizontal differencing only when asked for or when the input had it:
// the output follows the input unless told otherwise.
std::uint16_t ChoosePredictor(const ImageInfo &info, Predictor predictor, std::uint16_t codec) {
    // This test comes before the caller's choice, so an explicit request for horizontal
    // differencing is dropped for uncompressed and PackBits output.
    if (!TakesPredictor(codec))
        return PREDICTOR_NONE;
    switch (predictor) {
    case Predictor::None:
        return PREDICTOR_NONE;
    case Predictor::Horizontal:
        return PREDICTOR_HORIZONTAL;
    case Predictor::Input:
        break;
    }
    // An input that used the floating-point predictor gets none here, because only the horizontal
    // one is carried over.
    return info.format == ImageFormat::Tiff && info.tiffPredictor == PREDICTOR_HORIZONTAL ? PREDICTOR_HORIZONTAL
                                                                                          : PREDICTOR_NONE;
}

// What a strip's encoder needs to know about the file.
struct StripFormat {
    std::uint32_t width = 0;
    std::uint16_t bits = 0;
    std::uint16_t channels = 0;
    // Values for the EXTRASAMPLES tag, one for each extra channel; when empty, the tag is not set.
    std::vector<std::uint16_t> extraKinds;
    std::uint16_t codec = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;
    // kDefaultLevel means that no level was asked for: deflate then uses kTiffDeflateLevel and
    // zstd keeps libtiff's own default.
    int level = kDefaultLevel;
    std::size_t rowBytes = 0;
};

// The same differencing as libtiff's horizontal predictor, in place: each
// sample minus the same sample of the pixel before, row by row.
template <typename Sample> void Difference(Sample *row, std::size_t samples, std::size_t channels) {
    // Runs from the end of the row, so that row[i - channels] still holds its original value when
    // it is subtracted. The first pixel stays as it is. With three 8-bit channels, 10 20 30 12 25
    // 29 becomes 10 20 30 2 5 255: the last difference, -1, wraps, and a reader undoes it by
    // adding with the same wrap.
    for (std::size_t i = samples; i-- > channels;)
        row[i] = static_cast<Sample>(row[i] - row[i - channels]);
}

// Each row starts afresh, so no difference reaches across a row boundary. The 16-bit case
// subtracts whole samples rather than bytes.
void DifferenceRows(std::uint8_t *data, std::uint32_t rows, const StripFormat &format) {
    const std::size_t samples = std::size_t(format.width) * format.channels;
    for (std::uint32_t r = 0; r < rows; ++r) {
        std::uint8_t *row = data + r * format.rowBytes;
        if (format.bits == 16)
            Difference(reinterpret_cast<std::uint16_t *>(row), samples, format.channels);
        else
            Difference(row, samples, format.channels);
    }
}

// The file a worker's libtiff handle writes to: only the bytes of the strip
// being encoded are kept (from base on); the rest of the file, header and
// earlier strips, exists only as the size libtiff sees.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    // File offset that bytes[0] stands for. ThroughLibtiff moves it up to the current size before
    // each strip.
    std::uint64_t base = 0;
    std::uint64_t position = 0;
    // The furthest offset ever written, which does not shrink when bytes is cleared. Libtiff
    // appends at the end of the file, so this is what keeps strip offsets growing.
    std::uint64_t size = 0;
    std::string error;

    static MemoryFile &Of(thandle_t handle) { return *static_cast<MemoryFile *>(handle); }
    // Nothing can be read back, since earlier bytes are not kept.
    static tmsize_t Read(thandle_t, void *, tmsize_t) { return 0; }
    // Stores what falls in the kept range, but reports success for every write so that libtiff
    // carries on as with a real file.
    static tmsize_t Write(thandle_t handle, void *data, tmsize_t count) {
        MemoryFile &file = Of(handle);
        const std::uint64_t end = file.position + static_cast<std::uint64_t>(count);
        // A write that starts below base, such as an update of the header, is dropped whole,
        // though it still moves the position.
        if (file.position >= file.base) {
            const std::size_t at = static_cast<std::size_t>(file.position - file.base);
            // With base 1000, position 1010 and count 50, at is 10 and the buffer grows to 60
            // bytes. Writing again over bytes already held does not grow it.
            if (file.bytes.size() < at + static_cast<std::size_t>(count))
                file.bytes.resize(at + static_cast<std::size_t>(count));
            std::memcpy(file.bytes.data() + at, data, static_cast<std::size_t>(count));
        }
        file.position = end;
        file.size = std::max(file.size, end);
        return count;
    }
    // Offsets are unsigned, so a backward seek arrives as a large value and comes out right
    // through wraparound in the addition.
    static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
        MemoryFile &file = Of(handle);
        if (whence == SEEK_SET)
            file.position = offset;
        else if (whence == SEEK_CUR)
            file.position += offset;
        else
            file.position = file.size + offset;
        return file.position;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t handle) { return Of(handle).size; }
    // Returning 0 says that the file cannot be mapped, which keeps libtiff on the read and write
    // callbacks.
    static int Map(thandle_t, void **, toff_t *) { return 0; }
    static void Unmap(thandle_t, void *, toff_t) {}
    // Keeps the latest message, cut to 511 characters, in the MemoryFile given as user data. The
    // nonzero result marks it as handled, so libtiff does not pass it on to the global handler,
    // which would print it.
    static int OnError(TIFF *, void *user, const char *, const char *format, va_list args) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        static_cast<MemoryFile *>(user)->error = text;
        return 1;
    }
    static int OnWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }
};

// One worker's codec state, kept from strip to strip.
class StripEncoder {
public:
    // Keeps a reference to the format, not a copy, so the format must outlive the encoder and stay
    // unchanged while workers run.
    StripEncoder(const StripFormat &format, std::uint32_t height, std::uint32_t rowsPerStrip)
        : m_format(format), m_height(height), m_rowsPerStrip(rowsPerStrip) {}
    // TIFFCleanup can still flush through the callbacks. That works because m_memory, being a
    // member, is destroyed only after this body has run.
    ~StripEncoder() {
        if (m_deflate)
            libdeflate_free_compressor(m_deflate);
        if (m_tif)
            TIFFCleanup(m_tif);
    }
    // A copy would free the same codec state twice, and its TIFF handle would still write to the
    // m_memory of the first object.
    StripEncoder(const StripEncoder &) = delete;
    StripEncoder &operator=(const StripEncoder &) = delete;

    // Runs on a pool worker and touches just the piece and this encoder's own state, besides
    // reading the shared format.
    bool Encode(EncodePiece &piece) {
        if (m_format.codec == COMPRESSION_ADOBE_DEFLATE)
            return Deflate(piece);
        return ThroughLibtiff(piece);
    }

private:
    bool Deflate(EncodePiece &piece) {
        if (!m_deflate) {
            // Allocated at the first strip and reused for later ones, so a worker that gets no
            // strip allocates nothing.
            m_deflate = libdeflate_alloc_compressor(m_format.level == kDefaultLevel ? kTiffDeflateLevel
                                                                                     : m_format.level);
            if (!m_deflate) {
                piece.error = "out of memory";
                return false;
            }
        }
        // The differencing overwrites the piece's input, so the original samples are gone after
        // this call and it must run once per strip.
        if (m_format.predictor == PREDICTOR_HORIZONTAL)
            DifferenceRows(piece.input.data(), piece.rows, m_format);
        // The bound is the worst case for this input size, so even data that does not compress
        // fits. The buffer is cut to the real size afterwards.
        piece.output.resize(libdeflate_zlib_compress_bound(m_deflate, piece.input.size()));
        std::size_t size = libdeflate_zlib_compress(m_deflate, piece.input.data(), piece.input.size(),
                                                    piece.output.data(), piece.output.size());
        if (size == 0) {
            piece.error = "deflate failed";
            return false;
        }
        piece.output.resize(size);
        return true;
    }

    // A TIFF of the whole image in memory, laid out as the output, into
    // which this worker encodes its strips with libtiff's own codec; each
    // strip's bytes are then taken out. A codec encodes a strip the same
    // whichever file it belongs to.
    bool OpenMemoryTiff(std::string &error) {
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        if (!options) {
            error = "out of memory";
            return false;
        }
        // The handlers belong to this handle alone, so workers running side by side do not mix up
        // their messages.
        TIFFOpenOptionsSetErrorHandlerExtR(options, MemoryFile::OnError, &m_memory);
        TIFFOpenOptionsSetWarningHandlerExtR(options, MemoryFile::OnWarning, &m_memory);
        // BigTIFF, since the strips of a huge image may add up past 4 GiB.
        m_tif = TIFFClientOpenExt("strip", "w8", &m_memory, MemoryFile::Read, MemoryFile::Write, MemoryFile::Seek,
                                  MemoryFile::Close, MemoryFile::Size, MemoryFile::Map, MemoryFile::Unmap, options);
        // The options are needed only during the open call, so they are released whether it worked
        // or not.
        TIFFOpenOptionsFree(options);
        if (!m_tif) {
            error = m_memory.error.empty() ? "cannot encode strips" : m_memory.error;
            return false;
        }
        // These fields mirror those Open sets on the output file. They must agree, because the
        // strips made here are copied into that file undecoded and a reader will interpret them by
        // its tags.
        TIFFSetField(m_tif, TIFFTAG_IMAGEWIDTH, m_format.width);
        // The height of the whole image, not of one strip, so that piece.index is a valid strip
        // number here and the short last strip gets its proper size.
        TIFFSetField(m_tif, TIFFTAG_IMAGELENGTH, m_height);
        TIFFSetField(m_tif, TIFFTAG_BITSPERSAMPLE, m_format.bits);
        TIFFSetField(m_tif, TIFFTAG_SAMPLESPERPIXEL, m_format.channels);
        TIFFSetField(m_tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
        TIFFSetField(m_tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(m_tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        if (!m_format.extraKinds.empty())
            TIFFSetField(m_tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(m_format.extraKinds.size()),
                         m_format.extraKinds.data());
        // The codec is set before the predictor and the level, because libtiff recognises those
        // tags only once a codec that supports them has been selected.
        TIFFSetField(m_tif, TIFFTAG_COMPRESSION, m_format.codec);
        if (m_format.predictor != PREDICTOR_NONE)
            TIFFSetField(m_tif, TIFFTAG_PREDICTOR, m_format.predictor);
        if (m_format.codec == COMPRESSION_ZSTD && m_format.level != kDefaultLevel)
            TIFFSetField(m_tif, TIFFTAG_ZSTD_LEVEL, m_format.level);
        TIFFSetField(m_tif, TIFFTAG_ROWSPERSTRIP, m_rowsPerStrip);
        return true;
    }

    bool ThroughLibtiff(EncodePiece &piece) {
        // The handle is opened with the first strip and then kept, so later strips skip the setup.
        if (!m_tif && !OpenMemoryTiff(piece.error))
            return false;
        m_memory.error.clear();
        m_memory.bytes.clear();
        // Must come after the open and before the encoding: whatever libtiff has written so far
        // falls below base, and the new strip, appended at the end, falls inside bytes.
        m_memory.base = m_memory.size;
        const bool written =
            TIFFWriteEncodedStrip(m_tif, piece.index, piece.input.data(), static_cast<tmsize_t>(piece.input.size())) >= 0;
        std::uint64_t *offsets = nullptr;
        std::uint64_t *counts = nullptr;
        // The order of these tests matters: the pointers are checked before they are used, and the
        // offset is compared with base before base is subtracted, since the unsigned difference
        // would otherwise wrap.
        if (!written || !TIFFGetField(m_tif, TIFFTAG_STRIPOFFSETS, &offsets) ||
            !TIFFGetField(m_tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !offsets || !counts ||
            offsets[piece.index] < m_memory.base ||
            offsets[piece.index] - m_memory.base + counts[piece.index] > m_memory.bytes.size()) {
            piece.error = m_memory.error.empty() ? "cannot encode strip" : m_memory.error;
            return false;
        }
        // The strip's bytes stay where they are; the piece's old buffer
        // takes the next strip.
        const std::size_t start = static_cast<std::size_t>(offsets[piece.index] - m_memory.base);
        // Cuts off anything written after the strip. With base 1000, offset 1000 and a count of
        // 300, start is 0 and 300 bytes remain.
        m_memory.bytes.resize(start + static_cast<std::size_t>(counts[piece.index]));
        piece.output.swap(m_memory.bytes);
        piece.outputStart = start;
        return true;
    }

    const StripFormat &m_format;
    const std::uint32_t m_height;
    const std::uint32_t m_rowsPerStrip;
    libdeflate_compressor *m_deflate = nullptr;
    // The open handle and its error handlers hold the address of this member, so it must stay in
    // place for as long as m_tif exists.
    MemoryFile m_memory;
    TIFF *m_tif = nullptr;
};

// Open sets the tags and starts the pool, WriteRows takes the rows top to bottom in batches of any
// size, and Finish completes the file. Compressed rows fill a piece that a StripEncoder encodes
// and WriteStrip stores; uncompressed rows go from the calling thread straight to libtiff.
class TiffWriter final : public ImageWriter {
public:
    bool Open(std::FILE *file, const std::string &name, const ImageInfo &info, const WriteOptions &options,
              std::string &error);
    bool WriteRows(const void *rows, std::uint32_t count, std::string &error) override;
    bool Finish(std::string &error) override;

private:
    void WriteMetadata(const Metadata &meta, const WriteOptions &options);
    bool WriteStrip(EncodePiece &piece, std::string &error);
    bool WriteUncompressed(const std::uint8_t *in, std::uint32_t count, std::string &error);
    std::string Failed(const std::string &why) const { return m_name + ": cannot write TIFF: " + why; }

    TiffStream m_tiff;
    std::string m_name;
    ImageInfo m_info;
    // Shared by reference with all the encoders. Open fills it in before it creates them.
    StripFormat m_format;
    std::uint32_t m_rowsPerStrip = 0;
    // Rows accepted from the caller, including those still waiting in a partial strip or in the
    // pool.
    std::uint32_t m_nextRow = 0;
    std::vector<std::unique_ptr<StripEncoder>> m_encoders;
    // Declared after the encoders and the stream, so it is destroyed before them; its callbacks
    // use both.
    std::unique_ptr<OrderedEncoder> m_pool;
    EncodePiece *m_piece = nullptr; // the strip being filled
    // Uncompressed strips go to the file without the pool: whole strips
    // straight from the caller's rows, others gathered here first.
    std::vector<std::uint8_t> m_partial;
    // Rows held in m_partial, less than a full strip between calls.
    std::uint32_t m_partialRows = 0;
    std::uint32_t m_nextStrip = 0;
};

bool TiffWriter::Open(std::FILE *file, const std::string &name, const ImageInfo &info,
                      const WriteOptions &options, std::string &error) {
    m_name = name;
    m_info = info;
    const std::uint16_t codec = ChooseCodec(info, options.compression);
    std::string refusal;
    Remedy remedy;
    // Done before the stream is opened, so a refused level leaves the file untouched. The remedy
    // is not used here; the error text carries the refusal.
    if (!TiffTakes(info, options, refusal, remedy)) {
        error = name + ": " + refusal;
        return false;
    }
    // The estimate uses the uncompressed size, computed in 64 bits. An 8-bit RGB image of 40000 by
    // 30000 has 3.6 billion bytes, above the limit of 3221225472, and becomes BigTIFF; one of
    // 20000 by 20000 has 1.2 billion and stays classic.
    const std::uint64_t bytes = std::uint64_t(info.RowBytes()) * info.height;
    const char *mode = bytes > kClassicTiffLimit ? "w8" : "w";
    if (!m_tiff.Open(file, name, mode)) {
        error = Failed(m_tiff.LastError("unknown error"));
        return false;
    }
    TIFF *tif = m_tiff.Handle();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, info.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, info.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(info.bitsPerSample));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(info.channels));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    m_format.width = info.width;
    m_format.bits = static_cast<std::uint16_t>(info.bitsPerSample);
    m_format.channels = static_cast<std::uint16_t>(info.channels);
    m_format.rowBytes = info.RowBytes();
    // The enumerators are cast straight to tag values, so ExtraKind must keep the numbering of
    // TIFF's EXTRASAMPLES.
    for (ExtraKind kind : info.extras)
        m_format.extraKinds.push_back(static_cast<std::uint16_t>(kind));
    if (!m_format.extraKinds.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(m_format.extraKinds.size()),
                     m_format.extraKinds.data());
    // An explicitly chosen codec is first tested here, so one that libtiff was built without ends
    // in an error and not in another codec.
    if (!TIFFIsCODECConfigured(codec) || !TIFFSetField(tif, TIFFTAG_COMPRESSION, codec)) {
        error = Failed("compression " + std::to_string(codec) + " not available");
        return false;
    }
    m_format.codec = codec;
    m_format.predictor = ChoosePredictor(info, options.predictor, codec);
    m_format.level = options.level;
    if (m_format.predictor != PREDICTOR_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, m_format.predictor);
    // Rows of 6000 bytes give 262144 / 6000 = 43 rows a strip. A row longer than kStripBytes gives
    // 0, raised to 1, and an image of 10 such 6000-byte rows gets one strip of 10.
    std::size_t rowsPerStrip = kStripBytes / info.RowBytes();
    if (rowsPerStrip < 1)
        rowsPerStrip = 1;
    if (rowsPerStrip > info.height)
        rowsPerStrip = info.height;
    m_rowsPerStrip = static_cast<std::uint32_t>(rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, m_rowsPerStrip);
    WriteMetadata(info.metadata, options);

    // Uncompressed strips need no encoder, so no workers either (see
    // WriteUncompressed).
    const unsigned workers = codec == COMPRESSION_NONE ? 1 : std::max(1u, options.threads);
    // One encoder per worker, picked by worker number in the callback, so codec state needs no
    // lock.
    for (unsigned w = 0; w < workers; ++w)
        m_encoders.push_back(std::make_unique<StripEncoder>(m_format, info.height, m_rowsPerStrip));
    // Both callbacks capture this, so the writer must not move once it is open.
    m_pool = std::make_unique<OrderedEncoder>(
        workers,
        [this](EncodePiece &piece, unsigned worker) {
            return m_encoders[worker]->Encode(piece);
        },
        [this](EncodePiece &piece, std::string &why) { return WriteStrip(piece, why); });
    return true;
}

void TiffWriter::WriteMetadata(const Metadata &meta, const WriteOptions &options) {
    TIFF *tif = m_tiff.Handle();
    if (meta.hasResolution) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(meta.xResolution));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(meta.yResolution));
        // A unit other than inch or centimetre is written as none, which leaves the two
        // resolutions meaningful only as a ratio.
        std::uint16_t unit = meta.resolutionUnit == ResolutionUnit::Inch         ? RESUNIT_INCH
                             : meta.resolutionUnit == ResolutionUnit::Centimetre ? RESUNIT_CENTIMETER
                                                                                 : RESUNIT_NONE;
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, unit);
    }
    // TIFF defines orientations 1 to 8; for another value the tag is left out and readers assume
    // the default, 1.
    if (meta.orientation >= 1 && meta.orientation <= 8)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, meta.orientation);
    for (const TiffTextTag &text : kTiffTextTags)
        if (const std::string *value = meta.Find(text.key))
            TIFFSetField(tif, text.tag, value->c_str());
    if (!options.software.empty())
        TIFFSetField(tif, TIFFTAG_SOFTWARE, options.software.c_str());
    if (!options.iccProfile.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(options.iccProfile.size()),
                     options.iccProfile.data());
    if (!options.xmpPacket.empty())
        TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(options.xmpPacket.size()),
                     options.xmpPacket.data());
}

// Writes the bytes as they are, without the output handle's codec, while libtiff records the
// strip's offset and length. The data begins at outputStart, which ThroughLibtiff may set above 0
// to avoid moving it.
bool TiffWriter::WriteStrip(EncodePiece &piece, std::string &why) {
    std::uint8_t *data = piece.output.data() + piece.outputStart;
    const std::size_t size = piece.output.size() - piece.outputStart;
    if (TIFFWriteRawStrip(m_tiff.Handle(), piece.index, data, static_cast<tmsize_t>(size)) < 0) {
        why = m_tiff.LastError("write failed");
        return false;
    }
    return true;
}

bool TiffWriter::WriteRows(const void *rows, std::uint32_t count, std::string &error) {
    // m_nextRow never passes the height, so the subtraction cannot wrap, whereas adding count to
    // m_nextRow could.
    if (count > m_info.height - m_nextRow) {
        error = m_name + ": more rows than the image has";
        return false;
    }
    const auto *in = static_cast<const std::uint8_t *>(rows);
    if (m_format.codec == COMPRESSION_NONE)
        return WriteUncompressed(in, count, error);
    const std::size_t rowBytes = m_info.RowBytes();
    std::string why;
    while (count > 0) {
        if (!m_piece) {
            m_piece = m_pool->Next(why);
            if (!m_piece) {
                error = Failed(why);
                return false;
            }
            m_piece->input.clear();
        }
        // The rows already in the piece are added back because m_nextRow has counted them. With
        // height 100 and 43 rows a strip, the third strip holds 14: once 5 are in, m_nextRow is 91
        // and 100 - 91 + 5 is still 14.
        const std::uint32_t stripRows = std::min(m_rowsPerStrip, m_info.height - m_nextRow + m_piece->rows);
        const std::uint32_t take = std::min(count, stripRows - m_piece->rows);
        m_piece->input.insert(m_piece->input.end(), in, in + take * rowBytes);
        m_piece->rows += take;
        m_nextRow += take;
        in += take * rowBytes;
        count -= take;
        if (m_piece->rows == stripRows) {
            m_piece->last = m_nextRow == m_info.height;
            EncodePiece *full = m_piece;
            // Cleared before Submit, since the piece then belongs to the pool; the next round asks
            // for a new one.
            m_piece = nullptr;
            if (!m_pool->Submit(full, why)) {
                error = Failed(why);
                return false;
            }
        }
    }
    return true;
}

bool TiffWriter::WriteUncompressed(const std::uint8_t *in, std::uint32_t count, std::string &error) {
    const std::size_t rowBytes = m_info.RowBytes();
    while (count > 0) {
        // Counted from the strip number and not from m_nextRow, which also includes gathered rows.
        // With height 100 and 43 rows a strip, strip 2 has 100 - 86 = 14.
        const std::uint32_t stripRows = std::min(m_rowsPerStrip, m_info.height - m_nextStrip * m_rowsPerStrip);
        const std::uint8_t *strip = in;
        std::uint32_t take = stripRows;
        // Gathers when a strip is already begun or the caller has too few rows for one. With 10 of
        // 43 rows held and 50 arriving, 33 complete the strip and the other 17 start the next.
        if (m_partialRows > 0 || count < stripRows) {
            take = std::min(count, stripRows - m_partialRows);
            m_partial.insert(m_partial.end(), in, in + take * rowBytes);
            m_partialRows += take;
            strip = m_partialRows == stripRows ? m_partial.data() : nullptr;
        }
        // Null means that the strip is still short and all the caller's rows have been taken.
        if (strip) {
            // libtiff only reads the strip it is given.
            if (TIFFWriteRawStrip(m_tiff.Handle(), m_nextStrip, const_cast<std::uint8_t *>(strip),
                                  static_cast<tmsize_t>(stripRows * rowBytes)) < 0) {
                error = Failed(m_tiff.LastError("write failed"));
                return false;
            }
            // The gathered rows are dropped only after the write, because strip may point into
            // them.
            ++m_nextStrip;
            m_partial.clear();
            m_partialRows = 0;
        }
        in += take * rowBytes;
        m_nextRow += take;
        count -= take;
    }
    return true;
}

bool TiffWriter::Finish(std::string &error) {
    // Since a strip is sent off as soon as it is full, reaching the full height also means that no
    // partial strip is left over.
    if (m_nextRow != m_info.height) {
        error = m_name + ": image incomplete";
        return false;
    }
    std::string why;
    // The pool is emptied before the file is closed, because its remaining strips are written
    // through the same handle. For uncompressed output nothing was submitted to it.
    if (!m_pool->Drain(why)) {
        error = Failed(why);
        return false;
    }
    if (!m_tiff.Close()) {
        error = Failed(m_tiff.LastError("write failed"));
        return false;
    }
    return true;
}

} // namespace

// The compression's level range comes from the registry's row, so that the
// program's help, its messages and this check agree.
bool TiffTakes(const ImageInfo &info, const WriteOptions &options, std::string &why, Remedy &remedy) {
    // Without an explicit level there is nothing to check, so codec support is not examined here
    // either.
    if (options.level == kDefaultLevel)
        return true;
    // Resolves Compression::Input to a real codec first: a level given with PNG input and no
    // chosen compression is checked against deflate's range.
    const std::uint16_t codec = ChooseCodec(info, options.compression);
    // Codecs that an input may bring but that have no value of their own here, such as LZMA and
    // PackBits, map to Input.
    const Compression chosen = codec == COMPRESSION_ADOBE_DEFLATE ? Compression::Deflate
                               : codec == COMPRESSION_ZSTD        ? Compression::Zstd
                               : codec == COMPRESSION_LZW         ? Compression::Lzw
                               : codec == COMPRESSION_NONE        ? Compression::None
                                                                  : Compression::Input;
    const CompressionChoice *taken = nullptr;
    std::string leveled;
    // One pass finds the row of the chosen compression and also joins the names of those that take
    // levels, so rows A and B give "A and B" for the message.
    for (const CompressionChoice &choice : Row(ImageFormat::Tiff)->compressions) {
        if (choice.compression == chosen)
            taken = &choice;
        if (choice.levels.Any())
            leveled += (leveled.empty() ? "" : " and ") + std::string(choice.name);
    }
    // Only this refusal sets remedy; the other outcomes leave it as the caller passed it.
    if (!taken || !taken->levels.Any()) {
        why = "a level applies to " + leveled + " compression only";
        remedy = Remedy::LevelCodec;
        return false;
    }
    if (!taken->levels.Holds(options.level)) {
        why = std::string(taken->name) + " level must be " + std::to_string(taken->levels.low) + " to " +
              std::to_string(taken->levels.high);
        if (taken->compression == Compression::Zstd && options.level > taken->levels.high)
            why += " (higher levels take far more memory and compress strips no better)";
        return false;
    }
    return true;
}

std::unique_ptr<ImageWriter> CreateTiffWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                              const WriteOptions &options, std::string &error) {
    // On failure the writer is destroyed and null returned, with the reason in error; the stream
    // remains the caller's to close.
    auto writer = std::make_unique<TiffWriter>();
    if (!writer->Open(file, name, info, options, error))
        return nullptr;
    return writer;
}

} // namespace tintara::imageio
