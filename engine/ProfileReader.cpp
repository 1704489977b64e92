#include "ProfileReader.h"

#include <cstring>
#include <new>
#include <string>

#if defined(_WIN32)
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tintara {
namespace {

constexpr std::size_t kReadChunk = 16384;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const char *a, std::size_t aLen, const char *b) {
    std::size_t bLen = std::strlen(b);
    if (aLen != bLen)
        return false;
    for (std::size_t i = 0; i < aLen; ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

void Trim(const char *&begin, const char *&end) {
    while (begin < end && IsBlank(*begin))
        ++begin;
    while (end > begin && IsBlank(end[-1]))
        --end;
}

std::size_t CopyCut(const char *text, std::size_t len, char *buffer, std::size_t size) {
    if (size == 0)
        return 0;
    if (len > size - 1)
        len = size - 1;
    if (len > 0)
        std::memcpy(buffer, text, len);
    buffer[len] = '\0';
    return len;
}

// Hands out the file's lines one by one, without their CR LF or LF ends.
class LineReader {
public:
    explicit LineReader(std::FILE *file) : file_(file) {}

    bool Next(std::string &line) {
        line.clear();
        for (;;) {
            if (pos_ == len_) {
                len_ = std::fread(chunk_, 1, sizeof chunk_, file_);
                pos_ = 0;
                if (len_ == 0)
                    return Finish(line, !line.empty());
            }
            const char *start = chunk_ + pos_;
            const void *nl = std::memchr(start, '\n', len_ - pos_);
            if (nl) {
                std::size_t n = static_cast<std::size_t>(static_cast<const char *>(nl) - start);
                line.append(start, n);
                pos_ += n + 1;
                return Finish(line, true);
            }
            line.append(start, len_ - pos_);
            pos_ = len_;
        }
    }

private:
    static bool Finish(std::string &line, bool gotLine) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return gotLine;
    }

    std::FILE *file_;
    char chunk_[kReadChunk];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

enum class Lookup { NotFound, Found };

Lookup FindValue(std::FILE *file, const char *section, const char *key, std::string &value) {
    LineReader reader(file);
    std::string line;
    bool first = true;
    bool inSection = false;
    while (reader.Next(line)) {
        const char *begin = line.data();
        const char *end = begin + line.size();
        if (first) {
            first = false;
            if (line.size() >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
                begin += 3;
        }
        Trim(begin, end);
        if (begin == end || *begin == ';')
            continue;
        if (*begin == '[') {
            if (inSection)
                return Lookup::NotFound; // only the first matching section counts
            const char *nameBegin = begin + 1;
            const char *close = static_cast<const char *>(
                std::memchr(nameBegin, ']', static_cast<std::size_t>(end - nameBegin)));
            const char *nameEnd = close ? close : end;
            Trim(nameBegin, nameEnd);
            inSection = SameName(nameBegin, static_cast<std::size_t>(nameEnd - nameBegin), section);
            continue;
        }
        if (!inSection)
            continue;
        const char *equals =
            static_cast<const char *>(std::memchr(begin, '=', static_cast<std::size_t>(end - begin)));
        if (!equals)
            continue;
        const char *keyBegin = begin;
        const char *keyEnd = equals;
        Trim(keyBegin, keyEnd);
        if (!SameName(keyBegin, static_cast<std::size_t>(keyEnd - keyBegin), key))
            continue;
        const char *valueBegin = equals + 1;
        const char *valueEnd = end;
        Trim(valueBegin, valueEnd);
        if (valueEnd - valueBegin >= 2 && (*valueBegin == '"' || *valueBegin == '\'') &&
            valueEnd[-1] == *valueBegin) {
            ++valueBegin;
            --valueEnd;
        }
        value.assign(valueBegin, valueEnd);
        return Lookup::Found;
    }
    return Lookup::NotFound;
}

} // namespace

std::FILE *OpenRegularFile(const char *path) {
#if defined(_WIN32)
    std::FILE *file = std::fopen(path, "rb");
    if (!file)
        return nullptr;
    struct _stat info;
    if (_fstat(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        std::fclose(file);
        return nullptr;
    }
    return file;
#else
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. It changes nothing for the regular files that pass the test.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE *file = fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return file;
#endif
}

std::size_t ReadProfileString(const char *section, const char *key, const char *defaultText, char *buffer,
                              std::size_t size, const char *path) {
    const char *fallback = defaultText ? defaultText : "";
    if (!section || !key || !path)
        return CopyCut(fallback, std::strlen(fallback), buffer, size);
    // The file may have been replaced since the loader's open test: anything
    // but a regular file now reads as missing.
    std::FILE *file = OpenRegularFile(path);
    if (!file)
        return CopyCut(fallback, std::strlen(fallback), buffer, size);
    std::string value;
    Lookup found = Lookup::NotFound;
    try {
        found = FindValue(file, section, key, value);
    } catch (const std::bad_alloc &) {
        // A line too long to hold: no exception may reach the host.
        found = Lookup::NotFound;
    }
    std::fclose(file);
    if (found == Lookup::NotFound)
        return CopyCut(fallback, std::strlen(fallback), buffer, size);
    return CopyCut(value.data(), value.size(), buffer, size);
}

} // namespace tintara
