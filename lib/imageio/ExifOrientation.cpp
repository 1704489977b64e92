/*
 * Finds the orientation in an Exif block by walking its first directory, and builds the smallest
 * block that the same walk can read back. Both follow the TIFF layout: an 8-byte header, an entry
 * count, then 12-byte entries.
 */
#include "imageio/ExifOrientation.h"

namespace tintara::imageio {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::size_t kEntrySize = 12;

struct ByteOrder {
    bool big;
    std::uint16_t U16(const std::uint8_t *p) const {
        return big ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                   : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
    }
    std::uint32_t U32(const std::uint8_t *p) const {
        return big ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
                   : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
};

} // namespace

std::uint16_t ExifOrientation(const std::uint8_t *data, std::size_t size) {
    if (!data || size < 8)
        return 0;
    ByteOrder order{};
    if (data[0] == 'M' && data[1] == 'M')
        order.big = true;
    else if (data[0] == 'I' && data[1] == 'I')
        order.big = false;
    else
        return 0;
    if (order.U16(data + 2) != 42)
        return 0;
    std::uint32_t ifd = order.U32(data + 4);
    // Testing ifd against size first keeps the unsigned subtraction from wrapping round.
    if (ifd > size || size - ifd < 2)
        return 0;
    std::uint16_t entries = order.U16(data + ifd);
    // Dividing avoids an overflowing product. The 26-byte block built below has its directory at
    // 8: (26 - 8 - 2) / 12 = 1, room for its one entry.
    if ((size - ifd - 2) / kEntrySize < entries)
        return 0;
    for (std::uint16_t i = 0; i < entries; ++i) {
        const std::uint8_t *entry = data + ifd + 2 + i * kEntrySize;
        if (order.U16(entry) != kOrientationTag)
            continue;
        if (order.U16(entry + 2) != kTypeShort || order.U32(entry + 4) != 1)
            return 0;
        // A single SHORT fills the first two bytes of the 4-byte value field, in either byte
        // order.
        std::uint16_t value = order.U16(entry + 8);
        return value >= 1 && value <= 8 ? value : 0;
    }
    return 0;
}

std::vector<std::uint8_t> MakeExifOrientation(std::uint16_t orientation) {
    // Only the low byte is kept; values outside 1 to 8 are written, but read back as 0.
    const std::uint8_t o = static_cast<std::uint8_t>(orientation);
    return {'M',  'M',  0, 42,         0, 0, 0, 8,             // header, first directory at 8
            0,    1,                                           // one entry
            0x01, 0x12, 0, kTypeShort, 0, 0, 0, 1, 0, o, 0, 0, // orientation, SHORT, count 1
            0,    0,    0, 0};                                 // no next directory
}

} // namespace tintara::imageio
