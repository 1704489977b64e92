// A profile's bytes, read from disk once, so that whatever a tool does with
// the profile (check it, explain it, activate engines on it) is done with
// the same bytes, even when the file is replaced meanwhile.
#ifndef TINTARA_ENGINE_PROFILEBYTES_H
#define TINTARA_ENGINE_PROFILEBYTES_H

#include <cstddef>
#include <string>

#include "engine/ProfileReader.h"

namespace tintara {

// Profiles are a few kilobytes; a file larger than this is not read.
constexpr std::size_t kMaxProfileBytes = std::size_t(16) << 20;

struct ProfileBytes {
    std::string path;
    std::string bytes;
    bool opened = false;   // opened as a regular file and read whole
    bool tooLarge = false; // a regular file of more than kMaxProfileBytes

    // The bytes as the reader's source; reads as a file that does not open
    // when the file was not read.
    ProfileSource Source() const {
        return opened ? ProfileSource::Memory(bytes.data(), bytes.size()) : ProfileSource{};
    }
};

// Reads the file at path as the loader opens it (a regular file only,
// never waiting on a FIFO or device).
ProfileBytes ReadProfileBytes(const std::string &path);

} // namespace tintara

#endif
