// Temporary files for tests: a directory removed with everything in it when
// the object goes away.
#ifndef TINTARA_TESTS_TEMPPROFILE_H
#define TINTARA_TESTS_TEMPPROFILE_H

#include <string>

namespace tintara::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &Path() const { return path_; }
    // Writes content (bytes as given) to name inside the directory and
    // returns the file's path.
    std::string Write(const std::string &name, const std::string &content) const;
    // The same directory by a path of a few characters however long the
    // temporary directory's is (through the process's descriptor of it),
    // for tests that expect a path whole in a trace line of 511 characters.
    const std::string &ShortPath() const { return shortPath_; }
    // Writes as Write does and returns the file's short path.
    std::string WriteShort(const std::string &name, const std::string &content) const;

private:
    std::string path_;
    int fd_ = -1;
    std::string shortPath_;
};

// The bytes of a file; empty when it does not open.
std::string ReadFile(const std::string &path);

// The CoefR, CoefG and CoefB sections of identity input polynomials.
std::string IdentityCoefficients();

} // namespace tintara::test

#endif
