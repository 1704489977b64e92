// The image data of a PNG in independent bands, so that bands can be
// compressed at the same time: each band's rows are filtered as libpng
// filters them (the filter with the smallest sum of absolute differences)
// and deflated by libdeflate as raw deflate data of their own. A band that
// is not the last has its final-block mark cleared (found by inflating it
// block by block, which libdeflate does not report) and an empty stored
// block after it, so that it ends on a byte boundary as a sync flush would.
// Joined in order behind a zlib header and ending with the Adler-32 sums
// combined, the bands make one ordinary zlib stream, as parallel gzip does.
#ifndef TINTARA_IMAGEIO_PNGBANDENCODER_H
#define TINTARA_IMAGEIO_PNGBANDENCODER_H

#include <zlib.h>

struct libdeflate_compressor;

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imageio/OrderedEncoder.h"

namespace tintara::imageio {

// The deflate level when none is given, chosen by measurement (the table
// in docs/performance.md).
constexpr int kDefaultPngLevel = 3;

class PngBandEncoder {
public:
    // Rows before a band that its encoder must see: the one its first row
    // is filtered against.
    static std::uint32_t ContextRows(std::size_t rowBytes);
    // The zlib header for this level (-1: kDefaultPngLevel).
    static void Header(int level, std::uint8_t header[2]);

    PngBandEncoder(std::size_t rowBytes, unsigned bytesPerPixel, bool swap16, int level)
        : m_rowBytes(rowBytes), m_pixelBytes(bytesPerPixel), m_swap16(swap16), m_level(level) {}
    ~PngBandEncoder();
    PngBandEncoder(const PngBandEncoder &) = delete;
    PngBandEncoder &operator=(const PngBandEncoder &) = delete;

    // piece.input holds piece.context rows before the band, then its rows,
    // in host order. Leaves the deflated band in piece.output and the
    // Adler-32 of its filtered bytes in piece.check.
    bool Encode(EncodePiece &piece);

private:
    void FilterRow(const std::uint8_t *row, const std::uint8_t *previous, std::uint8_t *out);

    std::size_t m_rowBytes;
    unsigned m_pixelBytes;
    bool m_swap16;
    int m_level;
    bool Unfinal(EncodePiece &piece);

    libdeflate_compressor *m_deflate = nullptr;
    z_stream m_inflate{};
    bool m_inflateReady = false;
    std::vector<std::uint8_t> m_scratch; // inflated bytes, not kept
    std::vector<std::uint8_t> m_zeros;
    std::vector<std::uint8_t> m_filtered;
    std::vector<std::uint8_t> m_try; // one row for each filter tried
};

} // namespace tintara::imageio

#endif
