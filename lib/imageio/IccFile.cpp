/*
 * Reads the file in 64 KiB chunks and appends them to the caller's vector, stopping at the first
 * chunk that would pass the size limit.
 */
#include "imageio/IccFile.h"

#include <cstdio>

#include "EngineFace.h"

namespace tintara::imageio {

bool ReadIccFile(const std::string &path, std::vector<std::uint8_t> &bytes, std::string &error) {
    std::FILE *file = OpenRegularFile(path.c_str());
    if (!file) {
        error = path + ": cannot open it as a regular file";
        return false;
    }
    std::uint8_t chunk[65536];
    std::size_t got;
    bool tooLarge = false;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Comparing with the room left avoids an overflowing sum; bytes must hold at most
        // kMaxIccBytes on entry.
        if (got > kMaxIccBytes - bytes.size()) {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (tooLarge || failed) {
        error = path + (tooLarge ? ": too large for an ICC profile" : ": cannot be read");
        return false;
    }
    return true;
}

} // namespace tintara::imageio
