// PNG output through libpng: RGB or RGBA, 8 or 16 bits per sample, with
// resolution (pHYs), text chunks, orientation (eXIf) and an ICC profile
// (iCCP) when one is given. libpng writes every chunk but the image data,
// which is filtered and deflated in bands on a pool of workers
// (PngBandEncoder) and handed to libpng in order as IDAT chunks.
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <algorithm>
#include <cstring>

#include "imageio/ExifOrientation.h"
#include "imageio/ImageIO.h"
#include "imageio/PngSupport.h"
#include "imageio/FormatRegistry.h"
#include "imageio/OrderedEncoder.h"
#include "imageio/PngBandEncoder.h"

namespace tintara::imageio {

namespace {

// PNG allows a keyword 1 to 79 bytes. Open drops an entry with a longer one rather than cutting it
// short.
constexpr std::size_t kMaxKeywordLength = 79;
// Bands of about this many bytes of rows: fixed, so that the file does not
// depend on the number of workers; large enough that starting each band's
// deflate afresh (no matches across a band's start) and the empty block
// between bands cost next to nothing.
constexpr std::size_t kBandBytes = 1u << 20;

// True for empty text, and for text made of newlines and bytes 0x20 to 0x7F, which read the same
// in Latin-1 and UTF-8. A tab or a carriage return counts as not plain.
bool IsPlainText(const std::string &text) {
    for (unsigned char c : text)
        if (c >= 0x80 || (c < 0x20 && c != '\n'))
            return false;
    return true;
}

// Zero means that the value cannot be stored: below 1 per metre, above the largest number a PNG
// field may hold, or NaN, which the negated comparison catches. Any unit but Inch is taken as per
// centimetre, so the caller deals with None first. 300 per inch gives 300 / 2.54 * 100 = 11811.02,
// stored as 11811.
png_uint_32 PixelsPerMetre(double perUnit, ResolutionUnit unit) {
    double perMetre = unit == ResolutionUnit::Inch ? perUnit / kCentimetresPerInch * kCentimetresPerMetre
                                                   : perUnit * kCentimetresPerMetre;
    if (!(perMetre >= 1.0) || perMetre > 2147483647.0)
        return 0;
    return static_cast<png_uint_32>(std::lround(perMetre));
}

// Used in the order Open, WriteRows until the image is full, Finish. Each method that can be left
// by longjmp sets its own jump target, since one set in a method that has returned is no longer
// valid, and keeps only plain values as locals, because a jump runs no destructors.
class PngWriter final : public ImageWriter {
public:
    ~PngWriter() override;
    bool Open(std::FILE *file, const std::string &name, const ImageInfo &info, const WriteOptions &options,
              std::string &error);
    bool WriteRows(const void *rows, std::uint32_t count, std::string &error) override;
    bool Finish(std::string &error) override;

private:
    bool WriteHeader(std::FILE *file, const WriteOptions &options);
    bool WriteBand(const EncodePiece &piece);
    bool WriteEnd();
    bool Submit(std::string &why);
    std::string Failed() const { return m_name + ": cannot write PNG: " + m_error.text; }

    png_structp m_png = nullptr;
    png_infop m_pngInfo = nullptr;
    PngErrorText m_error{};
    std::string m_name;
    ImageInfo m_info;
    // Rows accepted from the caller, which may be ahead of the rows already in the file. Never
    // more than the image's height.
    std::uint32_t m_nextRow = 0;
    int m_level = kDefaultLevel;
    std::uint32_t m_bandRows = 0;
    std::uint32_t m_contextRows = 0;
    uLong m_adler = 1;
    std::vector<std::uint8_t> m_recent; // the last rows written, the next band's context
    std::uint32_t m_recentFirst = 0;    // image row of the first of them
    // One encoder for each worker, since Encode works in buffers that are members. Declared before
    // the pool, so that they are destroyed after it: its callback reaches into them.
    std::vector<std::unique_ptr<PngBandEncoder>> m_encoders;
    std::unique_ptr<OrderedEncoder> m_pool;
    // The band being filled, null between bands. It comes from the pool and goes back through
    // Submit; it is not deleted here.
    EncodePiece *m_piece = nullptr;
    // Kept alive until png_write_info has copied them.
    std::vector<png_text> m_texts;
    std::vector<std::uint8_t> m_exif;
};

PngWriter::~PngWriter() {
    if (m_png)
        png_destroy_write_struct(&m_png, m_pngInfo ? &m_pngInfo : nullptr);
}

// The texts gathered here point into the caller's info and options, not into copies, so
// WriteHeader has to use them before this returns. The pool starts only once the header is in the
// file, since bands follow it directly.
bool PngWriter::Open(std::FILE *file, const std::string &name, const ImageInfo &info,
                     const WriteOptions &options, std::string &error) {
    m_name = name;
    m_info = info;
    // The level's range is checked against the registry's row before.
    m_level = options.level;
    m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &m_error, OnPngError, OnPngWarning);
    if (m_png)
        m_pngInfo = png_create_info_struct(m_png);
    if (!m_png || !m_pngInfo) {
        error = name + ": out of memory";
        return false;
    }
    // An input's own "Software" text is left out even when options.software is empty, so the file
    // never names the program that wrote the input.
    for (const TextEntry &entry : info.metadata.texts) {
        if (entry.key.empty() || entry.key.size() > kMaxKeywordLength || entry.key == "Software" ||
            IsMetadataBlockKeyword(entry.key.c_str()))
            continue;
        png_text text{};
        // tEXt is defined as Latin-1, so anything beyond plain ASCII goes into iTXt, which holds
        // UTF-8.
        text.compression = IsPlainText(entry.text) ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<char *>(entry.key.c_str());
        text.text = const_cast<char *>(entry.text.c_str());
        text.text_length = entry.text.size();
        m_texts.push_back(text);
    }
    if (!options.software.empty()) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char *>("Software");
        text.text = const_cast<char *>(options.software.c_str());
        text.text_length = options.software.size();
        m_texts.push_back(text);
    }
    if (!options.xmpPacket.empty()) {
        png_text text{};
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<char *>(kXmpKeyword);
        text.text = const_cast<char *>(options.xmpPacket.c_str());
        text.itxt_length = options.xmpPacket.size();
        m_texts.push_back(text);
    }
    if (info.metadata.orientation >= 1 && info.metadata.orientation <= 8)
        m_exif = MakeExifOrientation(info.metadata.orientation);
    if (!WriteHeader(file, options)) {
        error = Failed();
        return false;
    }
    const std::size_t rowBytes = info.RowBytes();
    // With rows of 24000 bytes a band has 1048576 / 24000 = 43 rows. A row longer than kBandBytes
    // would give 0, so the minimum is one.
    m_bandRows = static_cast<std::uint32_t>(std::max<std::size_t>(1, kBandBytes / rowBytes));
    m_contextRows = PngBandEncoder::ContextRows(rowBytes);
    const unsigned workers = std::max(1u, options.threads);
    const bool swap16 = info.bitsPerSample == 16 && IsLittleEndianHost();
    const unsigned pixelBytes = static_cast<unsigned>(info.channels * info.BytesPerSample());
    for (unsigned w = 0; w < workers; ++w)
        m_encoders.push_back(std::make_unique<PngBandEncoder>(rowBytes, pixelBytes, swap16, m_level));
    // The first callback runs for several bands at once, each worker with its own encoder. The
    // second must see the bands in image order, as the file and the running checksum both depend
    // on it. Both capture this, so the writer must stay at its address.
    m_pool = std::make_unique<OrderedEncoder>(
        workers, [this](EncodePiece &piece, unsigned worker) { return m_encoders[worker]->Encode(piece); },
        [this](EncodePiece &piece, std::string &why) {
            if (WriteBand(piece))
                return true;
            why = m_error.text;
            return false;
        });
    return true;
}

bool PngWriter::WriteHeader(std::FILE *file, const WriteOptions &options) {
    if (setjmp(png_jmpbuf(m_png)))
        return false;
    png_init_io(m_png, file);
    const int colour = m_info.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(m_png, m_pngInfo, m_info.width, m_info.height, static_cast<int>(m_info.bitsPerSample),
                 colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const Metadata &meta = m_info.metadata;
    if (meta.hasResolution) {
        // Without a unit the two numbers only give the shape of a pixel, so they are rounded but
        // not converted.
        if (meta.resolutionUnit == ResolutionUnit::None) {
            png_set_pHYs(m_png, m_pngInfo, static_cast<png_uint_32>(std::lround(meta.xResolution)),
                         static_cast<png_uint_32>(std::lround(meta.yResolution)), PNG_RESOLUTION_UNKNOWN);
        } else {
            png_uint_32 x = PixelsPerMetre(meta.xResolution, meta.resolutionUnit);
            png_uint_32 y = PixelsPerMetre(meta.yResolution, meta.resolutionUnit);
            // One usable direction alone would give a false pixel shape, so both are written or
            // neither.
            if (x && y)
                png_set_pHYs(m_png, m_pngInfo, x, y, PNG_RESOLUTION_METER);
        }
    }
    if (!m_texts.empty())
        png_set_text(m_png, m_pngInfo, m_texts.data(), static_cast<int>(m_texts.size()));
    if (!m_exif.empty())
        png_set_eXIf_1(m_png, m_pngInfo, static_cast<png_uint_32>(m_exif.size()), m_exif.data());
    if (!options.iccProfile.empty())
        png_set_iCCP(m_png, m_pngInfo, "ICC profile", PNG_COMPRESSION_TYPE_BASE, options.iccProfile.data(),
                     static_cast<png_uint_32>(options.iccProfile.size()));
    png_write_info(m_png, m_pngInfo);
    return true;
}

// One band as one IDAT chunk; the first carries the zlib header, the last
// the Adler-32 of the whole stream.
bool PngWriter::WriteBand(const EncodePiece &piece) {
    if (setjmp(png_jmpbuf(m_png)))
        return false;
    // The bytes the band's checksum covers: each row with its filter byte, without the context
    // rows. 43 rows of 24000 bytes make 43 * 24001 = 1032043.
    const std::size_t bandBytes = std::size_t(piece.rows) * (m_info.RowBytes() + 1);
    // adler32_combine needs the length of the second part, and its result depends on the order of
    // the parts.
    m_adler = piece.index == 0 ? piece.check : adler32_combine(m_adler, piece.check, static_cast<z_off_t>(bandBytes));
    std::uint8_t header[2];
    PngBandEncoder::Header(m_level, header);
    // zlib stores the checksum with the high byte first.
    std::uint8_t trailer[4] = {static_cast<std::uint8_t>(m_adler >> 24), static_cast<std::uint8_t>(m_adler >> 16),
                               static_cast<std::uint8_t>(m_adler >> 8), static_cast<std::uint8_t>(m_adler)};
    // The length stands before the data in a chunk, so it must equal the sum of the writes below.
    // An image of a single band has both ends: 1000 deflated bytes make a chunk of 2 + 1000 + 4 =
    // 1006.
    const std::size_t length =
        piece.output.size() + (piece.index == 0 ? sizeof header : 0) + (piece.last ? sizeof trailer : 0);
    png_write_chunk_start(m_png, reinterpret_cast<png_const_bytep>("IDAT"), static_cast<png_uint_32>(length));
    if (piece.index == 0)
        png_write_chunk_data(m_png, header, sizeof header);
    png_write_chunk_data(m_png, piece.output.data(), piece.output.size());
    if (piece.last)
        png_write_chunk_data(m_png, trailer, sizeof trailer);
    png_write_chunk_end(m_png);
    return true;
}

// Needs a full m_piece and m_nextRow already moved past it. The context is copied out before the
// pool gets the piece, because from then on a worker may be changing it.
bool PngWriter::Submit(std::string &why) {
    EncodePiece *full = m_piece;
    m_piece = nullptr;
    full->last = m_nextRow == m_info.height;
    // The end of this band is the context of the next.
    const std::size_t rowBytes = m_info.RowBytes();
    // The input holds context and band rows together, so a band shorter than the context can pass
    // on rows from before it. If one row is kept after a first band of 43, m_recentFirst is 42.
    const std::uint32_t keep = std::min(m_contextRows, full->context + full->rows);
    m_recent.assign(full->input.end() - static_cast<std::ptrdiff_t>(keep * rowBytes), full->input.end());
    m_recentFirst = m_nextRow - keep;
    return m_pool->Submit(full, why);
}

// Cuts the caller's rows into bands whose bounds do not depend on how many rows come in each call.
// A count of zero does nothing.
bool PngWriter::WriteRows(const void *rows, std::uint32_t count, std::string &error) {
    if (count > m_info.height - m_nextRow) {
        error = m_name + ": more rows than the image has";
        return false;
    }
    const auto *in = static_cast<const std::uint8_t *>(rows);
    const std::size_t rowBytes = m_info.RowBytes();
    std::string why;
    while (count > 0) {
        if (!m_piece) {
            m_piece = m_pool->Next(why);
            if (!m_piece) {
                error = m_name + ": cannot write PNG: " + why;
                return false;
            }
            // The context goes in front of the band's own rows. For the first band m_recent is
            // empty, so context and firstRow are 0.
            m_piece->input.assign(m_recent.begin(), m_recent.end());
            m_piece->context = static_cast<std::uint32_t>(m_recent.size() / rowBytes);
            m_piece->firstRow = m_recentFirst;
        }
        // The rows left plus those already in the piece are the rows from the band's start to the
        // image's end, which shortens the last band. With 100 rows in bands of 43, the third
        // starts at row 86; after 4 of its rows this is min(43, 100 - 90 + 4) = 14.
        const std::uint32_t bandRows = std::min(m_bandRows, m_info.height - m_nextRow + m_piece->rows);
        const std::uint32_t take = std::min(count, bandRows - m_piece->rows);
        m_piece->input.insert(m_piece->input.end(), in, in + take * rowBytes);
        m_piece->rows += take;
        m_nextRow += take;
        in += take * rowBytes;
        count -= take;
        // A band goes out as soon as it is full, the last one too, so Finish finds no partly
        // filled piece.
        if (m_piece->rows == bandRows && !Submit(why)) {
            error = m_name + ": cannot write PNG: " + why;
            return false;
        }
    }
    return true;
}

bool PngWriter::WriteEnd() {
    if (setjmp(png_jmpbuf(m_png)))
        return false;
    // Written by hand because png_write_end raises an error when libpng has not written the image
    // data itself.
    png_write_chunk(m_png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    png_write_flush(m_png);
    return true;
}

bool PngWriter::Finish(std::string &error) {
    if (m_nextRow != m_info.height) {
        error = m_name + ": image incomplete";
        return false;
    }
    std::string why;
    // Waits for the bands still in the pool, which must be in the file before IEND.
    if (!m_pool->Drain(why)) {
        error = m_name + ": cannot write PNG: " + why;
        return false;
    }
    if (!WriteEnd()) {
        error = Failed();
        return false;
    }
    return true;
}

} // namespace

// Null with error set on failure. The file is not closed here or by the writer, and must stay open
// until Finish has returned.
std::unique_ptr<ImageWriter> CreatePngWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                             const WriteOptions &options, std::string &error) {
    auto writer = std::make_unique<PngWriter>();
    if (!writer->Open(file, name, info, options, error))
        return nullptr;
    return writer;
}

} // namespace tintara::imageio
