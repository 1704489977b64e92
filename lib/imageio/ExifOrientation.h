// The orientation entry of an Exif block, the one piece of Exif that PNG
// files carry over (in their eXIf chunk).
#ifndef TINTARA_IMAGEIO_EXIFORIENTATION_H
#define TINTARA_IMAGEIO_EXIFORIENTATION_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tintara::imageio {

// Orientation (tag 0x0112) of the first image directory, 1 to 8; 0 when the
// block is malformed or has none.
std::uint16_t ExifOrientation(const std::uint8_t *data, std::size_t size);

// A minimal big-endian Exif block holding only the orientation.
std::vector<std::uint8_t> MakeExifOrientation(std::uint16_t orientation);

} // namespace tintara::imageio

#endif
