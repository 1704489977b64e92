/*
 * Turns words into formats and compressions by searching two tables, each built on first use and
 * then shared by reference. Matching is exact, so case counts; an unknown word returns false and
 * leaves the caller's variable unchanged.
 */
#include "imageio/FormatNames.h"

namespace tintara::imageio {

const std::vector<FormatNaming> &FormatNamings() {
    static const std::vector<FormatNaming> namings = {
        {ImageFormat::Tiff, "tiff", {"tif", "tiff"}},
        {ImageFormat::Png, "png", {"png"}},
        {ImageFormat::Pnm, "pnm", {"pnm", "ppm"}},
        {ImageFormat::Jpeg, "jpeg", {"jpg", "jpeg"}},
    };
    return namings;
}

const std::vector<CompressionNaming> &CompressionNamings() {
    static const std::vector<CompressionNaming> namings = {
        {Compression::None, "none", nullptr},
        {Compression::Lzw, "lzw", nullptr},
        {Compression::Deflate, "deflate", "zip"},
        {Compression::Zstd, "zstd", nullptr},
    };
    return namings;
}

bool FormatFromWord(const std::string &word, ImageFormat &format) {
    for (const FormatNaming &naming : FormatNamings()) {
        // The name and the extensions count alike: "jpg" and "jpeg" both give Jpeg.
        bool named = word == naming.name;
        for (const char *extension : naming.extensions)
            named = named || word == extension;
        if (named) {
            format = naming.format;
            return true;
        }
    }
    return false;
}

bool CompressionFromWord(const std::string &word, Compression &compression) {
    // The alias is tested for null first, since a string must not be compared with a null pointer.
    // "zip" gives Deflate through its alias.
    for (const CompressionNaming &naming : CompressionNamings())
        if (word == naming.name || (naming.alias && word == naming.alias)) {
            compression = naming.compression;
            return true;
        }
    return false;
}

} // namespace tintara::imageio
