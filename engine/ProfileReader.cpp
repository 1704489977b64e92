#include "ProfileReader.h"

#include <cstring>
#include <exception>
#include <string>

#include <sys/stat.h>
#if !defined(_WIN32)
#include <fcntl.h>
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

// A line holds at most this much: names and the few hundred characters of a
// value that are ever kept lie at its start. Past it only the last non-blank
// character counts (it may close a quoted value), so memory stays bounded
// whatever the file holds.
constexpr std::size_t kLineKept = 65536;

struct Line {
    std::string text;          // the line's first kLineKept characters
    bool cut = false;          // the line went on past them
    char lastBlankless = '\0'; // its last non-blank character, when cut
};

// Hands out the file's lines one by one, without their CR LF or LF ends.
class LineReader {
public:
    explicit LineReader(std::FILE *file) : file_(file) {}

    bool Next(Line &line) {
        line.text.clear();
        line.cut = false;
        line.lastBlankless = '\0';
        bool any = false;
        for (;;) {
            if (pos_ == len_) {
                len_ = std::fread(chunk_, 1, sizeof chunk_, file_);
                pos_ = 0;
                if (len_ == 0)
                    return Finish(line, any);
            }
            const char *start = chunk_ + pos_;
            const void *nl = std::memchr(start, '\n', len_ - pos_);
            std::size_t n =
                nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - start) : len_ - pos_;
            Append(line, start, n);
            any = true;
            pos_ += nl ? n + 1 : n;
            if (nl)
                return Finish(line, true);
        }
    }

private:
    static void Append(Line &line, const char *text, std::size_t n) {
        std::size_t room = kLineKept - line.text.size();
        if (n <= room && !line.cut) {
            line.text.append(text, n);
            return;
        }
        if (!line.cut) {
            line.text.append(text, room);
            line.cut = true;
            text += room;
            n -= room;
        }
        for (std::size_t i = n; i > 0; --i)
            if (!IsBlank(text[i - 1]) && text[i - 1] != '\r') {
                line.lastBlankless = text[i - 1];
                break;
            }
    }

    static bool Finish(Line &line, bool gotLine) {
        if (!line.cut && !line.text.empty() && line.text.back() == '\r')
            line.text.pop_back();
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
    Line line;
    bool first = true;
    bool inSection = false;
    while (reader.Next(line)) {
        const char *begin = line.text.data();
        const char *end = begin + line.text.size();
        if (first) {
            first = false;
            if (line.text.size() >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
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
        const bool quoted = valueBegin < valueEnd && (*valueBegin == '"' || *valueBegin == '\'');
        if (line.cut) {
            // The value runs past what was kept: its closing quote, if any,
            // is the line's last non-blank character.
            if (quoted && line.lastBlankless == *valueBegin)
                ++valueBegin;
        } else if (quoted && valueEnd - valueBegin >= 2 && valueEnd[-1] == *valueBegin) {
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
    } catch (const std::exception &) {
        // Out of memory for even a bounded line: no exception may reach the
        // host, and the value reads as missing.
        found = Lookup::NotFound;
    }
    std::fclose(file);
    if (found == Lookup::NotFound)
        return CopyCut(fallback, std::strlen(fallback), buffer, size);
    return CopyCut(value.data(), value.size(), buffer, size);
}

} // namespace tintara
