#include "imageio/PngBandEncoder.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>

namespace tintara::imageio {

namespace {

constexpr int kWindowBits = 15;
constexpr unsigned kFilters = 5;
enum : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// libpng's Paeth predictor, as selects without branches so that the
// compiler can take many bytes at a time: the nearest of a, b, c to
// a + b - c, ties to a, then b.
inline int PaethPredictor(int a, int b, int c) {
    const int p = b - c, q = a - c;
    const int pa = std::abs(p), pb = std::abs(q), pc = std::abs(p + q);
    const int ab = pb < pa ? b : a;
    const int best = pb < pa ? pb : pa;
    return pc < best ? c : ab;
}

// libpng's measure of how well a filtered row will compress: bytes read as
// signed, absolute values summed.
inline std::size_t Cost(const std::uint8_t *row, std::size_t size) {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += static_cast<unsigned>(row[i] < 128 ? row[i] : 256 - row[i]);
    return sum;
}

} // namespace

std::uint32_t PngBandEncoder::ContextRows(std::size_t rowBytes) {
    (void)rowBytes; // each band is deflated on its own, without a dictionary
    return 1;
}

void PngBandEncoder::Header(int level, std::uint8_t header[2]) {
    if (level < 0)
        level = kDefaultPngLevel;
    const unsigned cmf = 0x78; // deflate, 32 KiB window
    unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned flg = flevel << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    header[0] = static_cast<std::uint8_t>(cmf);
    header[1] = static_cast<std::uint8_t>(flg);
}

PngBandEncoder::~PngBandEncoder() {
    if (m_deflate)
        libdeflate_free_compressor(m_deflate);
    if (m_inflateReady)
        inflateEnd(&m_inflate);
}

void PngBandEncoder::FilterRow(const std::uint8_t *row, const std::uint8_t *previous, std::uint8_t *out) {
    const std::size_t n = m_rowBytes, bpp = m_pixelBytes < n ? m_pixelBytes : n;
    std::uint8_t *sub = m_try.data(), *up = sub + n, *average = up + n, *paeth = average + n;
    // The first pixel has nothing to its left; the rest, without a test a
    // byte, run many bytes at a time.
    for (std::size_t i = 0; i < bpp; ++i) {
        const int above = previous[i];
        sub[i] = row[i];
        up[i] = static_cast<std::uint8_t>(row[i] - above);
        average[i] = static_cast<std::uint8_t>(row[i] - (above >> 1));
        paeth[i] = static_cast<std::uint8_t>(row[i] - above); // Paeth of (0, above, 0) is above
    }
    for (std::size_t i = bpp; i < n; ++i) {
        const int left = row[i - bpp], above = previous[i], corner = previous[i - bpp];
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
    if (m_swap16)
        for (std::size_t i = 0; i + 1 < piece.input.size(); i += 2)
            std::swap(raw[i], raw[i + 1]);
    m_zeros.assign(rowBytes, 0);
    m_try.resize(4 * rowBytes);
    // Rows of the context are filtered again only to rebuild the window the
    // decoder will have seen; the first of them serves as a previous row,
    // unless it is the image's first row.
    const std::uint32_t firstFiltered = piece.firstRow == 0 ? 0 : 1;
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

    if (!m_deflate) {
        m_deflate = libdeflate_alloc_compressor(m_level < 0 ? kDefaultPngLevel : m_level);
        if (!m_deflate) {
            piece.error = "cannot start deflate";
            return false;
        }
    }
    piece.check = static_cast<std::uint32_t>(libdeflate_adler32(1, band, bandBytes));
    // Room for the empty stored block a band that is not the last ends with.
    piece.output.resize(libdeflate_deflate_compress_bound(m_deflate, bandBytes) + 5);
    const std::size_t produced =
        libdeflate_deflate_compress(m_deflate, band, bandBytes, piece.output.data(), piece.output.size());
    if (produced == 0) {
        piece.error = "deflate failed";
        return false;
    }
    piece.output.resize(produced);
    return piece.last || Unfinal(piece);
}

bool PngBandEncoder::Unfinal(EncodePiece &piece) {
    if (!m_inflateReady) {
        if (inflateInit2(&m_inflate, -kWindowBits) != Z_OK) {
            piece.error = "cannot start inflate";
            return false;
        }
        m_inflateReady = true;
    } else if (inflateReset(&m_inflate) != Z_OK) {
        piece.error = "cannot restart inflate";
        return false;
    }
    m_scratch.resize(1u << 16);
    std::uint8_t *data = piece.output.data();
    m_inflate.next_in = data;
    m_inflate.avail_in = static_cast<uInt>(piece.output.size());
    // Where the last block starts, in bits, and how many bits of its last
    // byte it leaves: inflate stops at each block's end and says how many
    // bits of the last byte it took are left, and whether that block was
    // the last (before it drops them at the stream's end).
    std::size_t lastBlock = 0;
    unsigned unused = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        m_inflate.next_out = m_scratch.data();
        m_inflate.avail_out = static_cast<uInt>(m_scratch.size());
        status = inflate(&m_inflate, Z_BLOCK);
        if (status != Z_OK || !(m_inflate.data_type & 128))
            continue;
        const unsigned left = unsigned(m_inflate.data_type & 7);
        if (m_inflate.data_type & 64)
            unused = left;
        else
            lastBlock = std::size_t(m_inflate.next_in - data) * 8 - left;
    }
    if (status != Z_STREAM_END || m_inflate.avail_in != 0) {
        piece.error = "deflate gave data that does not inflate";
        return false;
    }
    data[lastBlock / 8] = static_cast<std::uint8_t>(data[lastBlock / 8] & ~(1u << (lastBlock % 8)));
    // An empty stored block: its three header bits (not final, stored) fit
    // in the zero bits that pad the last byte when there are three of them,
    // else they take another byte; then the byte boundary and LEN, NLEN.
    if (unused < 3)
        piece.output.push_back(0);
    piece.output.insert(piece.output.end(), {0x00, 0x00, 0xFF, 0xFF});
    return true;
}

} // namespace tintara::imageio
