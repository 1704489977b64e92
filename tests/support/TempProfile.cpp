/*
 * Gives a test a uniquely named directory and moves bytes to and from files unchanged, in binary
 * mode. The constructor fixes a full and a short path, the write methods put one before a name,
 * and the destructor removes the tree.
 */
#include "TempProfile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace tintara::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tintara-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern holds the real name only after this call.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
    fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Descriptor 5 gives /proc/self/fd/5, valid only while fd_ stays open and not in an exec'd
    // program, where O_CLOEXEC closes it.
    shortPath_ = fd_ >= 0 ? "/proc/self/fd/" + std::to_string(fd_) : path_;
}

TempDir::~TempDir() {
    if (fd_ >= 0)
        close(fd_);
    std::error_code ignored;
    // The error_code overload reports failure without throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string &name, const std::string &content) const {
    std::string file = path_ + "/" + name;
    std::FILE *out = std::fopen(file.c_str(), "wb");
    if (!out)
        throw std::runtime_error("cannot write " + file);
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
    return file;
}

std::string TempDir::WriteShort(const std::string &name, const std::string &content) const {
    Write(name, content);
    return shortPath_ + "/" + name;
}

std::string ReadFile(const std::string &path) {
    std::string bytes;
    if (std::FILE *file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t got;
        // 5000 bytes arrive as 4096, then 904; the next read's 0 ends the loop.
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

std::string IdentityCoefficients() {
    return "[CoefR]\nR0=0\nR1=1\nR2=0\nR3=0\nR4=0\nR5=0\n"
           "[CoefG]\nG0=0\nG1=1\nG2=0\nG3=0\nG4=0\nG5=0\n"
           "[CoefB]\nB0=0\nB1=1\nB2=0\nB3=0\nB4=0\nB5=0\n";
}

} // namespace tintara::test
