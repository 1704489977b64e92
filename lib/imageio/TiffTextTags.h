// The TIFF text tags that are carried over, with the PNG keywords they
// correspond to.
#ifndef TINTARA_IMAGEIO_TIFFTEXTTAGS_H
#define TINTARA_IMAGEIO_TIFFTEXTTAGS_H

#include <tiffio.h>

namespace tintara::imageio {

struct TiffTextTag {
    ttag_t tag;
    const char *key;
};

constexpr TiffTextTag kTiffTextTags[] = {
    {TIFFTAG_IMAGEDESCRIPTION, "Description"}, {TIFFTAG_ARTIST, "Author"}, {TIFFTAG_COPYRIGHT, "Copyright"}};

} // namespace tintara::imageio

#endif
