// The image model's small helpers: metadata look-up, format names, and
// which format can hold which channels.
#include "imageio/ImageIO.h"

#include "imageio/FormatNames.h"

#include <algorithm>
#include <cctype>

namespace tintara::imageio {

const std::string *Metadata::Find(const std::string &key) const {
    for (const TextEntry &entry : texts)
        if (entry.key == key)
            return &entry.text;
    return nullptr;
}

void Metadata::Set(const std::string &key, const std::string &text) {
    for (TextEntry &entry : texts)
        if (entry.key == key) {
            entry.text = text;
            return;
        }
    texts.push_back({key, text});
}

const char *FormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::Tiff:
        return "TIFF";
    case ImageFormat::Png:
        return "PNG";
    case ImageFormat::Pnm:
        return "PNM";
    case ImageFormat::Jpeg:
        return "JPEG";
    }
    return "?";
}

bool FormatFromExtension(const std::string &path, ImageFormat &format) {
    std::size_t dot = path.find_last_of('.');
    std::size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const FormatNaming &naming : FormatNamings())
        for (const char *extension : naming.extensions)
            if (ext == extension) {
                format = naming.format;
                return true;
            }
    return false;
}

bool CanWrite(ImageFormat format, const ImageInfo &info, std::string &why) {
    std::size_t extra = info.extras.size();
    switch (format) {
    case ImageFormat::Tiff:
        return true;
    case ImageFormat::Png:
        if (extra == 0)
            return true;
        // PNG alpha is never premultiplied.
        if (extra == 1 && info.extras[0] == ExtraKind::UnassociatedAlpha)
            return true;
        why = "PNG holds only an unassociated alpha channel besides R, G and B; the image has " +
              std::to_string(extra) + " extra channel(s)" +
              (extra == 1 ? (info.extras[0] == ExtraKind::AssociatedAlpha ? " (premultiplied alpha)"
                                                                          : " (not alpha)")
                          : "");
        return false;
    case ImageFormat::Pnm:
        if (extra == 0)
            return true;
        why = "PNM (P6) holds only R, G and B; the image has " + std::to_string(extra) + " extra channel(s)";
        return false;
    case ImageFormat::Jpeg:
        if (info.bitsPerSample != 8) {
            why = "JPEG holds only 8 bits per sample; the image has " + std::to_string(info.bitsPerSample) +
                  " (write TIFF, PNG or PNM instead)";
            return false;
        }
        if (extra == 0)
            return true;
        why = "JPEG holds only R, G and B; the image has " + std::to_string(extra) + " extra channel(s)";
        return false;
    }
    return false;
}

} // namespace tintara::imageio
