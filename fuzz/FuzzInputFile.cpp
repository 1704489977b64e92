/*
 * Creates one temporary file for each slot on the first write and hands out the same paths from
 * then on. Each write truncates its slot's file, so a path returned earlier then leads to the new
 * input. A failure to create or write a file aborts the process instead of returning.
 */
#include "FuzzInputFile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tintara::fuzz {
namespace {

// /dev/shm keeps the many rewrites and re-reads off the disk when it exists.
std::string MakeInputPath() {
    const char *dirs[] = {"/dev/shm", std::getenv("TMPDIR"), "/tmp"};
    for (const char *dir : dirs) {
        if (!dir || access(dir, W_OK) != 0)
            continue;
        std::string pattern = std::string(dir) + "/tintara-fuzz-XXXXXX";
        // mkstemp fills in the X's in place, so pattern then holds the real path.
        int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            close(fd);
            return pattern;
        }
    }
    std::fprintf(stderr, "fuzz: cannot make a temporary input file\n");
    std::abort();
}

// Never destroyed: the removal at exit runs after static destructors.
const std::string &InputPath(unsigned slot) {
    static const std::vector<std::string> &paths = *[] {
        auto *made = new std::vector<std::string>;
        for (unsigned i = 0; i < kInputFileSlots; ++i)
            made->push_back(MakeInputPath());
        std::atexit([] {
            for (unsigned i = 0; i < kInputFileSlots; ++i)
                std::remove(InputPath(i).c_str());
        });
        return made;
    }();
    return paths[slot];
}

} // namespace

const char *WriteInputFile(const std::uint8_t *data, std::size_t size, unsigned slot) {
    if (slot >= kInputFileSlots) {
        std::fprintf(stderr, "fuzz: no input file slot %u\n", slot);
        std::abort();
    }
    const std::string &path = InputPath(slot);
    std::FILE *file = std::fopen(path.c_str(), "wb");
    // fclose is checked because buffered bytes may fail to reach the file only then. Empty input
    // skips fwrite and leaves an empty file.
    if (!file || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    return path.c_str();
}

} // namespace tintara::fuzz
