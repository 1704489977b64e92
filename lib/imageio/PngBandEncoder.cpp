/*
 * Turns one band of rows into a fragment of a PNG's compressed data. Encode puts 16-bit samples
 * into PNG byte order, has FilterRow pick a filter for each row, then primes deflate with the
 * filtered bytes before the band and compresses the band alone. ContextRows tells how many rows
 * the input needs ahead of a band, and Header makes the two bytes that precede the first. Buffers
 * and deflate state are kept between bands, so an encoder can serve only one thread at a time.
 */
#include "imageio/PngBandEncoder.h"

#include <cstdlib>
#include <cstring>

namespace tintara::imageio {

namespace {

constexpr std::size_t kWindowBytes = 32768;
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8; // libpng's
constexpr unsigned kFilters = 5;
enum : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Picks whichever of a, b and c is nearest to a + b - c; the strict comparisons settle ties in
// that order. For 10, 20 and 12 the estimate is 18, the distances are 8, 2 and 6, and the result
// is 20.
inline std::uint8_t PaethPredictor(int a, int b, int c) {
    int p = b - c, q = a - c;
    int pa = std::abs(p), pb = std::abs(q), pc = std::abs(p + q);
    if (pb < pa) {
        pa = pb;
        a = b;
    }
    if (pc < pa)
        a = c;
    return static_cast<std::uint8_t>(a);
}

// libpng's measure of how well a filtered row will compress: bytes read as
// signed, absolute values summed.
inline std::size_t Cost(const std::uint8_t *row, std::size_t size) {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += row[i] < 128 ? row[i] : 256u - row[i];
    return sum;
}

} // namespace

// The division rounds up: rows of 3000 bytes give (32768 + 3000) / 3001 = 11 filtered rows, or
// 33011 bytes, and the extra row makes 12.
std::uint32_t PngBandEncoder::ContextRows(std::size_t rowBytes) {
    // Enough filtered rows for the window, and the row before the first.
    return static_cast<std::uint32_t>((kWindowBytes + rowBytes) / (rowBytes + 1) + 1);
}

void PngBandEncoder::Header(int level, std::uint8_t header[2]) {
    if (level < 0)
        level = 6;
    const unsigned cmf = 0x78; // deflate, 32 KiB window
    unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned flg = flevel << 6;
    // Makes the two bytes, read as a big-endian number, a multiple of 31 as zlib requires. At
    // level 6, 30720 + 128 leaves 3, so 28 is added and the bytes are 0x78 0x9C.
    flg += 31 - (cmf * 256 + flg) % 31;
    header[0] = static_cast<std::uint8_t>(cmf);
    header[1] = static_cast<std::uint8_t>(flg);
}

PngBandEncoder::~PngBandEncoder() {
    if (m_zlibReady)
        deflateEnd(&m_zlib);
}

void PngBandEncoder::FilterRow(const std::uint8_t *row, const std::uint8_t *previous, std::uint8_t *out) {
    const std::size_t n = m_rowBytes, bpp = m_pixelBytes;
    std::uint8_t *sub = m_try.data(), *up = sub + n, *average = up + n, *paeth = average + n;
    for (std::size_t i = 0; i < n; ++i) {
        // The first pixel has nothing to its left, so its left and corner count as 0. The
        // differences below wrap modulo 256, which the decoder's addition undoes.
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int above = previous[i];
        const int corner = i >= bpp ? previous[i - bpp] : 0;
        sub[i] = static_cast<std::uint8_t>(row[i] - left);
        up[i] = static_cast<std::uint8_t>(row[i] - above);
        average[i] = static_cast<std::uint8_t>(row[i] - ((left + above) >> 1));
        paeth[i] = static_cast<std::uint8_t>(row[i] - PaethPredictor(left, above, corner));
    }
    // The first filter with the least cost wins, in libpng's order.
    const std::uint8_t *candidates[kFilters] = {row, sub, up, average, paeth};
    std::uint8_t best = kNone;
    std::size_t bestCost = Cost(row, n);
    for (std::uint8_t f = kSub; f < kFilters; ++f) {
        std::size_t cost = Cost(candidates[f], n);
        if (cost < bestCost) {
            bestCost = cost;
            best = f;
        }
    }
    out[0] = best;
    std::memcpy(out + 1, candidates[best], n);
}

bool PngBandEncoder::Encode(EncodePiece &piece) {
    const std::size_t rowBytes = m_rowBytes;
    const std::uint32_t total = piece.context + piece.rows;
    std::uint8_t *raw = piece.input.data();
    // Swaps in place and includes the context, so the same input must not be encoded twice.
    if (m_swap16)
        for (std::size_t i = 0; i + 1 < piece.input.size(); i += 2)
            std::swap(raw[i], raw[i + 1]);
    m_zeros.assign(rowBytes, 0);
    m_try.resize(4 * rowBytes);
    // Rows of the context are filtered again only to rebuild the window the
    // decoder will have seen; the first of them serves as a previous row,
    // unless it is the image's first row.
    const std::uint32_t firstFiltered = piece.firstRow == 0 ? 0 : 1;
    // With 12 rows of context starting at image row 100 and 50 of its own, a piece has 61 rows
    // filtered, 11 of them for the dictionary. With no context, row 0 is filtered against zeros,
    // which is right only for the image's first row.
    const std::uint32_t filteredRows = total - (piece.context ? firstFiltered : 0);
    m_filtered.resize(std::size_t(filteredRows) * (rowBytes + 1));
    std::uint8_t *out = m_filtered.data();
    for (std::uint32_t r = piece.context ? firstFiltered : 0; r < total; ++r, out += rowBytes + 1) {
        const std::uint8_t *previous = r == 0 ? m_zeros.data() : raw + (r - 1) * rowBytes;
        FilterRow(raw + r * rowBytes, previous, out);
    }
    const std::size_t contextBytes = std::size_t(filteredRows - piece.rows) * (rowBytes + 1);
    const std::uint8_t *band = m_filtered.data() + contextBytes;
    const std::size_t bandBytes = std::size_t(piece.rows) * (rowBytes + 1);

    if (!m_zlibReady) {
        if (deflateInit2(&m_zlib, m_level, Z_DEFLATED, -kWindowBits, kMemoryLevel, Z_FILTERED) != Z_OK) {
            piece.error = "cannot start deflate";
            return false;
        }
        m_zlibReady = true;
    } else if (deflateReset(&m_zlib) != Z_OK) {
        piece.error = "cannot restart deflate";
        return false;
    }
    // The dictionary has to be set after the reset, which clears the history, and before the first
    // deflate call. It is the tail of the context, the bytes nearest the band.
    if (contextBytes > 0) {
        const std::size_t window = contextBytes < kWindowBytes ? contextBytes : kWindowBytes;
        if (deflateSetDictionary(&m_zlib, band - window, static_cast<uInt>(window)) != Z_OK) {
            piece.error = "cannot set the deflate dictionary";
            return false;
        }
    }
    piece.check = static_cast<std::uint32_t>(adler32(1, band, static_cast<uInt>(bandBytes)));
    piece.output.resize(deflateBound(&m_zlib, static_cast<uLong>(bandBytes)) + 16);
    m_zlib.next_in = const_cast<Bytef *>(band);
    m_zlib.avail_in = static_cast<uInt>(bandBytes);
    std::size_t produced = 0;
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        if (produced == piece.output.size())
            piece.output.resize(piece.output.size() * 2);
        m_zlib.next_out = piece.output.data() + produced;
        m_zlib.avail_out = static_cast<uInt>(piece.output.size() - produced);
        int status = deflate(&m_zlib, flush);
        produced = piece.output.size() - m_zlib.avail_out;
        // Z_OK with a full buffer can mean that flushed data is still pending, so a sync flush is
        // complete only when room is left over; otherwise the buffer doubles and deflate runs
        // again.
        if (status == Z_STREAM_END || (flush == Z_SYNC_FLUSH && status == Z_OK && m_zlib.avail_out > 0))
            break;
        if (status != Z_OK && status != Z_BUF_ERROR) {
            piece.error = "deflate failed";
            return false;
        }
    }
    piece.output.resize(produced);
    return true;
}

} // namespace tintara::imageio
