// What the PNG reader and writer share: libpng's errors caught as text (it
// leaves by longjmp), and the byte order of 16-bit samples.
#ifndef TINTARA_IMAGEIO_PNGSUPPORT_H
#define TINTARA_IMAGEIO_PNGSUPPORT_H

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The text chunks in which EXIF, IPTC and XMP travel in PNG files, as
// Exiv2 and exiftool write and read them; the metadata step carries them,
// the writers only the XMP packet they are given.
constexpr const char *kRawExifKeyword = "Raw profile type exif";
constexpr const char *kXmpKeyword = "XML:com.adobe.xmp";
inline bool IsMetadataBlockKeyword(const char *key) {
    for (const char *block : {kRawExifKeyword, "Raw profile type APP1", "Raw profile type iptc",
                              "Raw profile type xmp", kXmpKeyword})
        if (std::strcmp(key, block) == 0)
            return true;
    return false;
}

// The bytes of a "Raw profile type" text: a line naming the type, a line
// with the byte count, then hex digits; EXIF's "Exif\0\0" lead left off.
// Empty when malformed.
inline std::vector<std::uint8_t> RawProfileBytes(const std::string &text) {
    std::vector<std::uint8_t> bytes;
    std::size_t at = text.find_first_not_of('\n');
    at = at == std::string::npos ? at : text.find('\n', at); // past the type
    if (at == std::string::npos)
        return bytes;
    char *end = nullptr;
    const unsigned long count = std::strtoul(text.c_str() + at, &end, 10);
    if (end == text.c_str() + at || count > text.size())
        return bytes;
    int high = -1;
    for (const char *p = end; *p && bytes.size() < count; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (bytes.size() != count)
        return {};
    static const std::uint8_t lead[] = {'E', 'x', 'i', 'f', 0, 0};
    if (bytes.size() >= sizeof lead && std::equal(lead, lead + sizeof lead, bytes.begin()))
        bytes.erase(bytes.begin(), bytes.begin() + sizeof lead);
    return bytes;
}

constexpr double kCentimetresPerMetre = 100.0;
constexpr double kCentimetresPerInch = 2.54;

// pHYs holds whole pixels per metre, so a scan made at a whole number of
// dots per inch was written as the nearest count per metre (300 dpi as
// 11811). Such a count reads back as those dots per inch, exactly; any
// other as pixels per centimetre. Zero when it is no whole dpi.
inline std::uint32_t WholeDotsPerInch(std::uint32_t perMetre) {
    const double perInch = perMetre / kCentimetresPerMetre * kCentimetresPerInch;
    const double whole = static_cast<double>(static_cast<std::uint64_t>(perInch + 0.5));
    if (whole < 1.0)
        return 0;
    const double back = whole / kCentimetresPerInch * kCentimetresPerMetre;
    return static_cast<std::uint32_t>(back + 0.5) == perMetre ? static_cast<std::uint32_t>(whole) : 0;
}

} // namespace tintara::imageio

#endif
