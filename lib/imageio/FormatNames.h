// The words that name image formats and TIFF compressions, and the file-name
// extensions of the formats the readers open: one list for the program, the
// Python module and the batch, so that none of them takes less than another.
#ifndef TINTARA_IMAGEIO_FORMATNAMES_H
#define TINTARA_IMAGEIO_FORMATNAMES_H

#include <string>
#include <vector>

#include "imageio/ImageIO.h"

namespace tintara::imageio {

struct FormatNaming {
    ImageFormat format;
    const char *name;                    // "tiff", "png", "pnm", "jpeg"
    std::vector<const char *> extensions; // lower case, without the dot; each also names the format
};

struct CompressionNaming {
    Compression compression;
    const char *name;  // "none", "lzw", "deflate", "zstd"
    const char *alias; // another word for it, or nullptr
};

// Every format, in the order the program's help lists them.
const std::vector<FormatNaming> &FormatNamings();
// Every TIFF compression a writer can be asked for (not Input: that is the
// absence of a choice).
const std::vector<CompressionNaming> &CompressionNamings();

// A format's name or one of its extensions ("tif", "jpg"), or false.
bool FormatFromWord(const std::string &word, ImageFormat &format);
// A compression's name or alias ("zip"), or false.
bool CompressionFromWord(const std::string &word, Compression &compression);

} // namespace tintara::imageio

#endif
