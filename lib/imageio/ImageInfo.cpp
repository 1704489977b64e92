// The image model's small helpers: metadata look-up. What each format is
// called and can hold is its row in FormatRegistry.
#include "imageio/ImageIO.h"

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

} // namespace tintara::imageio
