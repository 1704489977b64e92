// What the PNG reader and writer share: libpng's errors caught as text (it
// leaves by longjmp), and the byte order of 16-bit samples.
#ifndef TINTARA_IMAGEIO_PNGSUPPORT_H
#define TINTARA_IMAGEIO_PNGSUPPORT_H

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tintara::imageio {

struct PngErrorText {
    char text[256];
};

// Error and warning callbacks; the error pointer must be a PngErrorText.
inline void OnPngError(png_structp png, png_const_charp message) {
    auto *error = static_cast<PngErrorText *>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message);
    png_longjmp(png, 1);
}

inline void OnPngWarning(png_structp, png_const_charp) {}

// PNG stores 16-bit samples big-endian.
inline bool IsLittleEndianHost() {
    const std::uint16_t probe = 1;
    std::uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

constexpr double kCentimetresPerMetre = 100.0;

} // namespace tintara::imageio

#endif
