#include "EngineFace.h"

#include <cstdio>
#include <exception>

namespace tintara {

ProfileBytes ReadProfileBytes(const std::string &path) {
    ProfileBytes profile;
    profile.path = path;
    std::FILE *file = OpenRegularFile(path.c_str());
    if (!file)
        return profile;
    bool read = true;
    try {
        char chunk[8192];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
            // Comparing with the room left avoids overflow, and a file of exactly the limit still
            // passes.
            if (got > kMaxProfileBytes - profile.bytes.size()) {
                profile.tooLarge = true;
                read = false;
                break;
            }
            profile.bytes.append(chunk, got);
        }
        if (std::ferror(file))
            read = false;
    } catch (const std::exception &) {
        read = false;
    }
    std::fclose(file);
    // A partial read counts as unopened, and its bytes are dropped below.
    profile.opened = read;
    if (!read)
        profile.bytes.clear();
    return profile;
}

} // namespace tintara
