#include "imageio/InputFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace tintara::imageio {

namespace {
// LZW, the worst of the codecs met in scans, expands at most about 2730 to 1.
constexpr std::uint64_t kMaxExpansion = 4096;
// Below this every request is allowed: small files may hold small strips of
// highly compressible data. Kept low so that a damaged file of a few
// kilobytes is refused within a few tens of megabytes.
constexpr std::uint64_t kAlwaysAllowed = 16u << 20;
} // namespace

std::string DisplayName(const std::string &path) { return path == "-" ? "standard input" : path; }

InputFile::~InputFile() {
    if (m_file && m_owned)
        std::fclose(m_file);
}

bool InputFile::Open(const std::string &path, std::string &error) {
    m_name = DisplayName(path);
    if (path == "-") {
        m_file = stdin;
        m_owned = false;
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
    } else {
        m_file = std::fopen(path.c_str(), "rb");
        m_owned = true;
        if (!m_file) {
            // The cause tells a mistyped name from a file the user may not read.
            error = m_name + ": cannot open for reading: " + std::strerror(errno);
            return false;
        }
    }
#if defined(_WIN32)
    struct _stat64 info;
    bool known = _fstat64(_fileno(m_file), &info) == 0;
    bool regular = known && (info.st_mode & _S_IFMT) == _S_IFREG;
    bool directory = known && (info.st_mode & _S_IFMT) == _S_IFDIR;
#else
    struct stat info;
    bool known = fstat(fileno(m_file), &info) == 0;
    bool regular = known && S_ISREG(info.st_mode);
    bool directory = known && S_ISDIR(info.st_mode);
#endif
    if (directory) {
        error = m_name + ": is a directory";
        return false;
    }
    m_size = regular ? static_cast<std::int64_t>(info.st_size) : -1;
    return true;
}

int Seek64(std::FILE *file, std::int64_t offset, int whence) {
#if defined(_WIN32)
    return _fseeki64(file, offset, whence);
#else
    return fseeko(file, static_cast<off_t>(offset), whence);
#endif
}

std::int64_t Tell64(std::FILE *file) {
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return static_cast<std::int64_t>(ftello(file));
#endif
}

std::size_t PlausibleDecodedBytes(std::int64_t fileSize) {
    if (fileSize < 0)
        return SIZE_MAX;
    std::uint64_t bound = static_cast<std::uint64_t>(fileSize) * kMaxExpansion;
    if (bound < kAlwaysAllowed)
        bound = kAlwaysAllowed;
    return bound > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(bound);
}

std::uint64_t WholeImageLimit(std::int64_t fileSize) {
    return fileSize < 0 ? kMaxStreamedWholeImageBytes : PlausibleDecodedBytes(fileSize);
}

std::string ReadFailure(const std::string &name, const char *format, const std::exception &failure) {
    if (dynamic_cast<const std::bad_alloc *>(&failure))
        return name + ": out of memory reading the " + format + " image";
    return name + ": damaged " + format + ": " + failure.what();
}

} // namespace tintara::imageio
