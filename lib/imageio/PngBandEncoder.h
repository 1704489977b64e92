// The image data of a PNG in independent bands, so that bands can be
// compressed at the same time: each band's rows are filtered as libpng
// filters them (the filter with the smallest sum of absolute differences)
// and deflated as raw deflate data that ends on a byte boundary (a sync
// flush), with the last 32 KiB of filtered data before it as dictionary.
// Joined in order behind a zlib header and ending with the Adler-32 sums
// combined, the bands make one ordinary zlib stream, as parallel gzip does.
#ifndef TINTARA_IMAGEIO_PNGBANDENCODER_H
#define TINTARA_IMAGEIO_PNGBANDENCODER_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imageio/OrderedEncoder.h"

namespace tintara::imageio {

class PngBandEncoder {
public:
    // Rows before a band that its encoder must see to rebuild the filtered
    // bytes of the dictionary.
    static std::uint32_t ContextRows(std::size_t rowBytes);
    // The zlib header for this level (-1: zlib's default).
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
    z_stream m_zlib{};
    bool m_zlibReady = false;
    std::vector<std::uint8_t> m_zeros;
    std::vector<std::uint8_t> m_filtered;
    std::vector<std::uint8_t> m_try; // one row for each filter tried
};

} // namespace tintara::imageio

#endif
