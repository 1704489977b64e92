#include "FuzzInputFile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tintara::fuzz {
namespace {

// /dev/shm keeps the many rewrites and re-reads off the disk when it exists.
std::string MakeInputPath() {
    const char *dirs[] = {"/dev/shm", std::getenv("TMPDIR"), "/tmp"};
    for (const char *dir : dirs) {
        if (!dir || access(dir, W_OK) != 0)
            continue;
        std::string pattern = std::string(dir) + "/tintara-fuzz-XXXXXX";
        int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            close(fd);
            return pattern;
        }
    }
    std::fprintf(stderr, "fuzz: cannot make a temporary input file\n");
    std::abort();
}

const std::string &InputPath() {
    static const std::string path = [] {
        std::string made = MakeInputPath();
        std::atexit([] { std::remove(InputPath().c_str()); });
        return made;
    }();
    return path;
}

} // namespace

const char *WriteInputFile(const std::uint8_t *data, std::size_t size) {
    const std::string &path = InputPath();
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    return path.c_str();
}

} // namespace tintara::fuzz
