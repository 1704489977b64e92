#include "engine/ProfileReader.h"

#include "engine/UnicodeToAnsi.h"

#include <algorithm>
#include <cstdint>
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

// The buffers of a read together take 32 KiB of the caller's stack.
constexpr std::size_t kReadChunk = 8192;

// The file is read as UTF-16 units, as the Windows reader reads it: a
// character beyond ASCII never takes part in the syntax, even where it
// becomes an ASCII byte in the value it is part of.
using Unit = char16_t;

// The Windows reader's blanks: the C white-space characters and Ctrl-Z,
// which DOS editors leave at the end of a file. CR and LF end lines before
// any blank is looked at.
bool IsBlank(Unit c) { return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x1A; }

// Names compare without regard to ASCII case; a character beyond ASCII
// matches no letter of a name asked for.
char FoldedAscii(Unit c) {
    if (c >= 0x80)
        return '\0';
    return (c >= u'A' && c <= u'Z') ? static_cast<char>(c - u'A' + 'a') : static_cast<char>(c);
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A name ends at its first NUL, as a C string does; what follows the NUL is
// not compared.
bool SameName(const Unit *a, std::size_t aLen, const std::string &b) {
    for (std::size_t i = 0; i < aLen; ++i)
        if (a[i] == 0) {
            aLen = i;
            break;
        }
    if (aLen != b.size())
        return false;
    for (std::size_t i = 0; i < aLen; ++i) {
        const char folded = FoldedAscii(a[i]);
        if (folded == '\0' || folded != AsciiLower(b[i]))
            return false;
    }
    return true;
}

void TrimFront(const Unit *&begin, const Unit *end) {
    while (begin < end && IsBlank(*begin))
        ++begin;
}

void TrimBack(const Unit *begin, const Unit *&end) {
    while (end > begin && IsBlank(end[-1]))
        --end;
}

// The name asked for loses its blanks, as the Windows reader's does.
std::string TrimmedName(const char *name) {
    const char *begin = name;
    const char *end = name + std::strlen(name);
    while (begin < end && IsBlank(static_cast<unsigned char>(*begin)))
        ++begin;
    while (end > begin && IsBlank(static_cast<unsigned char>(end[-1])))
        --end;
    return std::string(begin, end);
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

// The encodings a profile editor saves in: Notepad's "Unicode" (UTF-16, either
// byte order) and UTF-8, each marked by its byte-order mark, and otherwise
// the code page's single bytes, which come back in the value as they are.
enum class Encoding { Bytes, Utf8, Utf16Le, Utf16Be };

// The bytes of a profile, from an open file or from memory.
class ByteSource {
public:
    explicit ByteSource(std::FILE *file) : file_(file) {}
    ByteSource(const char *bytes, std::size_t length)
        : bytes_(reinterpret_cast<const unsigned char *>(bytes)), left_(bytes ? length : 0) {}

    // Fills out with up to size bytes; fewer only at the end.
    std::size_t Read(unsigned char *out, std::size_t size) {
        if (file_)
            return std::fread(out, 1, size, file_);
        const std::size_t n = std::min(size, left_);
        if (n > 0)
            std::memcpy(out, bytes_, n);
        bytes_ += n;
        left_ -= n;
        return n;
    }

private:
    std::FILE *file_ = nullptr;
    const unsigned char *bytes_ = nullptr;
    std::size_t left_ = 0;
};

// Reads the file's characters as UTF-16 units; a file of single bytes gives
// one unit of the same number for each byte.
class UnitReader {
public:
    explicit UnitReader(ByteSource &file) : file_(file) {
        rawLen_ = file_.Read(raw_, sizeof raw_);
        if (rawLen_ >= 3 && std::memcmp(raw_, "\xEF\xBB\xBF", 3) == 0) {
            encoding_ = Encoding::Utf8;
            rawPos_ = 3;
        } else if (rawLen_ >= 2 && std::memcmp(raw_, "\xFF\xFE", 2) == 0) {
            encoding_ = Encoding::Utf16Le;
            rawPos_ = 2;
        } else if (rawLen_ >= 2 && std::memcmp(raw_, "\xFE\xFF", 2) == 0) {
            encoding_ = Encoding::Utf16Be;
            rawPos_ = 2;
        }
    }

    Encoding encoding() const { return encoding_; }

    // For a file of single bytes: fills out with up to size of them.
    std::size_t ReadBytes(unsigned char *out, std::size_t size) {
        std::size_t n = std::min(size, rawLen_ - rawPos_);
        std::memcpy(out, raw_ + rawPos_, n);
        rawPos_ += n;
        if (n < size)
            n += file_.Read(out + n, size - n);
        return n;
    }

    // Fills out with up to size units; 0 at the end of the file.
    std::size_t Read(Unit *out, std::size_t size) {
        std::size_t n = 0;
        while (n < size) {
            if (pendingLowSurrogate_ != 0) {
                out[n++] = pendingLowSurrogate_;
                pendingLowSurrogate_ = 0;
                continue;
            }
            if (!Ensure(1))
                break;
            switch (encoding_) {
            case Encoding::Bytes:
                while (n < size && rawPos_ < rawLen_)
                    out[n++] = raw_[rawPos_++];
                break;
            case Encoding::Utf16Le:
            case Encoding::Utf16Be: {
                if (!Ensure(2)) {
                    rawPos_ = rawLen_; // an odd last byte is no character
                    break;
                }
                const unsigned char *p = raw_ + rawPos_;
                out[n++] = static_cast<Unit>(encoding_ == Encoding::Utf16Le ? (p[0] | (p[1] << 8))
                                                                            : ((p[0] << 8) | p[1]));
                rawPos_ += 2;
                break;
            }
            case Encoding::Utf8:
                out[n++] = NextUtf8();
                break;
            }
        }
        return n;
    }

private:
    // Makes at least count raw bytes available unless the file ends first.
    bool Ensure(std::size_t count) {
        if (rawLen_ - rawPos_ >= count)
            return true;
        std::size_t left = rawLen_ - rawPos_;
        std::memmove(raw_, raw_ + rawPos_, left);
        rawPos_ = 0;
        rawLen_ = left + file_.Read(raw_ + left, sizeof raw_ - left);
        return rawLen_ >= count;
    }

    // One character of UTF-8 (the first unit of it, beyond U+FFFF). What is
    // not well-formed becomes replacement characters as the Windows
    // conversion makes them: the bytes taken while the sequence still
    // looked right are one replacement character, a sequence that the file
    // cuts short takes the rest of the file with it.
    Unit NextUtf8() {
        constexpr Unit kReplacement = 0xFFFD;
        const unsigned char lead = raw_[rawPos_++];
        if (lead < 0x80)
            return lead;
        const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 1
                                   : lead >= 0xE0 && lead <= 0xEF ? 2
                                   : lead >= 0xF0 && lead <= 0xF7 ? 3
                                                                  : 0;
        if (length == 0)
            return kReplacement;
        static constexpr unsigned char kLeadMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
        std::uint32_t c = lead & kLeadMask[length];
        if (!Ensure(length)) {
            rawPos_ = rawLen_; // the file ends within the sequence
            return kReplacement;
        }
        // Takes the next byte if it continues the sequence.
        auto take = [&]() {
            const unsigned bits = raw_[rawPos_] ^ 0x80u;
            if (bits >= 0x40)
                return false;
            c = (c << 6) | bits;
            return true;
        };
        switch (length) {
        case 3:
            if (!take())
                return kReplacement;
            ++rawPos_;
            if (c < 0x10)
                return kReplacement;
            [[fallthrough]];
        case 2:
            if (!take() || c >= (0x110000 >> 6))
                return kReplacement;
            ++rawPos_;
            if (c < 0x20 || (c >= (0xD800 >> 6) && c <= (0xDFFF >> 6)))
                return kReplacement;
            [[fallthrough]];
        default:
            if (!take())
                return kReplacement;
            ++rawPos_;
            if (c < 0x80)
                return kReplacement;
        }
        if (c <= 0xFFFF)
            return static_cast<Unit>(c);
        c -= 0x10000;
        pendingLowSurrogate_ = static_cast<Unit>(0xDC00 + (c & 0x3FF));
        return static_cast<Unit>(0xD800 + (c >> 10));
    }

    ByteSource &file_;
    Encoding encoding_ = Encoding::Bytes;
    Unit pendingLowSurrogate_ = 0;
    unsigned char raw_[kReadChunk];
    std::size_t rawPos_ = 0;
    std::size_t rawLen_ = 0;
};

// A line holds at most this much: names and the few hundred characters of a
// value that are ever kept lie at its start. Past it only a few facts about
// the rest count, so memory stays bounded whatever the file holds.
constexpr std::size_t kLineKept = 65536;

struct Line {
    std::u16string text;        // the line's first kLineKept units, from its first non-blank
    bool cut = false;           // the line went on past them; then, of the rest:
    bool restHasClose = false;  //   it holds a ']'
    bool restNonBlank = false;  //   it holds a non-blank character,
    Unit restLastNonBlank = 0;  //   the last of them
    bool restHasNul = false;    //   it holds a NUL,
    Unit beforeRestNul = 0;     //   the character just before the first
    Unit lastUnit = 0;          // the last unit so far
};

bool IsLineEnd(Unit c) { return c == u'\n' || c == u'\r'; }

// Where the line that starts at text ends: at the first CR or LF, or n.
std::size_t LineLength(const unsigned char *text, std::size_t n) {
    const void *lf = std::memchr(text, '\n', n);
    if (lf)
        n = static_cast<std::size_t>(static_cast<const unsigned char *>(lf) - text);
    const void *cr = std::memchr(text, '\r', n);
    return cr ? static_cast<std::size_t>(static_cast<const unsigned char *>(cr) - text) : n;
}

std::size_t LineLength(const Unit *text, std::size_t n) {
    return static_cast<std::size_t>(std::find_if(text, text + n, IsLineEnd) - text);
}

const unsigned char *Find(const unsigned char *text, std::size_t n, unsigned char c) {
    return static_cast<const unsigned char *>(std::memchr(text, c, n));
}

const Unit *Find(const Unit *text, std::size_t n, Unit c) {
    const Unit *at = std::find(text, text + n, c);
    return at == text + n ? nullptr : at;
}

// Hands out the file's lines one by one. CR and LF both end a line, and a
// run of them ends one line: blank lines are of no account. A file of
// single bytes is scanned as bytes, each line's kept part widened to units.
class LineReader {
public:
    explicit LineReader(ByteSource &file) : units_(file) {}

    Encoding encoding() const { return units_.encoding(); }

    bool Next(Line &line) {
        line.text.clear();
        line.cut = line.restHasClose = line.restNonBlank = line.restHasNul = false;
        line.restLastNonBlank = line.beforeRestNul = line.lastUnit = 0;
        return units_.encoding() == Encoding::Bytes ? NextIn(line, bytes_) : NextIn(line, wide_);
    }

private:
    std::size_t Fill(unsigned char *chunk) { return units_.ReadBytes(chunk, kReadChunk); }
    std::size_t Fill(Unit *chunk) { return units_.Read(chunk, kReadChunk); }

    template <typename Char>
    bool NextIn(Line &line, Char *chunk) {
        bool any = false;
        for (;;) {
            if (pos_ == len_) {
                len_ = Fill(chunk);
                pos_ = 0;
                if (len_ == 0)
                    return any;
            }
            if (!any) {
                // Skip the line ends left from the line before.
                while (pos_ < len_ && IsLineEnd(chunk[pos_]))
                    ++pos_;
                if (pos_ == len_)
                    continue;
            }
            const Char *start = chunk + pos_;
            const std::size_t n = LineLength(start, len_ - pos_);
            Append(line, start, n);
            any = true;
            pos_ += n;
            if (pos_ < len_)
                return true;
        }
    }

    template <typename Char>
    static void Append(Line &line, const Char *text, std::size_t n) {
        // A piece may be empty (a line end at the start of a chunk); past the
        // kept part it would have no last unit to record.
        if (n == 0)
            return;
        if (line.text.empty()) {
            // Leading blanks are not kept, so that they cannot push a name
            // out of what is.
            while (n > 0 && IsBlank(*text)) {
                ++text;
                --n;
            }
            if (n == 0)
                return;
        }
        if (!line.cut) {
            const std::size_t room = kLineKept - line.text.size();
            const std::size_t kept = std::min(n, room);
            line.text.append(text, text + kept);
            line.lastUnit = line.text.back();
            if (n <= room)
                return;
            line.cut = true;
            text += kept;
            n -= kept;
        }
        // Of the rest only these facts are kept.
        if (!line.restHasClose && Find(text, n, Char(']')))
            line.restHasClose = true;
        if (!line.restHasNul)
            if (const Char *nul = Find(text, n, Char(0))) {
                line.restHasNul = true;
                line.beforeRestNul = nul > text ? nul[-1] : line.lastUnit;
            }
        for (std::size_t i = n; i > 0; --i)
            if (!IsBlank(text[i - 1])) {
                line.restNonBlank = true;
                line.restLastNonBlank = text[i - 1];
                break;
            }
        line.lastUnit = text[n - 1];
    }

    UnitReader units_;
    unsigned char bytes_[kReadChunk];
    Unit wide_[kReadChunk];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

// Names and values as the Windows reader finds them, line by line: a line
// that starts with '[' and holds a ']' after it names a section, from the
// '[' to its last ']'; any other line is a key, the text before its first
// '=' the name and the text after it the value, blanks around both dropped;
// a line without '=' is a key without a value, which reads as missing.
// Comment lines need no rule of their own: a name that begins with ';' or
// '#' matches no key. Only the first section of a name is searched, and in
// it the first key of the name counts.
enum class Lookup { NotFound, Found };

struct Value {
    std::u16string text;
    bool unquoted = false; // a pair of quotes was taken off
};

// Whether the line (its kept text from begin to end, trailing blanks gone)
// names a section; if so, the name is whether it is wantSection.
bool IsSectionLine(const Line &line, const Unit *begin, const Unit *end, const std::string &wantSection,
                   bool &isWanted) {
    if (*begin != u'[')
        return false;
    const Unit *close = nullptr;
    if (line.cut && line.restHasClose)
        close = end; // the name runs past what was kept
    else
        for (const Unit *p = end - 1; p > begin; --p)
            if (*p == u']') {
                close = p;
                break;
            }
    if (!close)
        return false;
    const Unit *nameBegin = begin + 1;
    const Unit *nameEnd = close;
    TrimFront(nameBegin, nameEnd);
    TrimBack(nameBegin, nameEnd);
    isWanted = SameName(nameBegin, static_cast<std::size_t>(nameEnd - nameBegin), wantSection);
    return true;
}

Lookup FindValue(LineReader &reader, const char *section, const char *key, Value &value) {
    const std::string wantSection = TrimmedName(section);
    const std::string wantKey = TrimmedName(key);
    Line line;
    bool inSection = false;
    while (reader.Next(line)) {
        const Unit *begin = line.text.data();
        const Unit *end = begin + line.text.size();
        // The line's trailing blanks are in what was kept unless more text
        // follows beyond it.
        const bool endsInKept = !line.cut || !line.restNonBlank;
        if (endsInKept)
            TrimBack(begin, end);
        if (begin == end)
            continue;
        bool isWanted = false;
        if (IsSectionLine(line, begin, end, wantSection, isWanted)) {
            if (inSection)
                return Lookup::NotFound; // only the first matching section counts
            inSection = isWanted;
            continue;
        }
        if (!inSection)
            continue;
        const Unit *equals = std::find(begin, end, u'=');
        if (equals == end) {
            if (SameName(begin, static_cast<std::size_t>(end - begin), wantKey))
                return Lookup::NotFound; // the key without a value hides any later one
            continue;
        }
        const Unit *keyEnd = equals;
        TrimBack(begin, keyEnd);
        if (!SameName(begin, static_cast<std::size_t>(keyEnd - begin), wantKey))
            continue;
        const Unit *valueBegin = equals + 1;
        const Unit *valueEnd = end;
        TrimFront(valueBegin, valueEnd);
        // The value's text ends at its first NUL. Its last character decides
        // whether a quote at its start is closed.
        const Unit *nul = std::find(valueBegin, valueEnd, Unit(0));
        bool goesOn = false; // the value continues past what was kept
        Unit last = 0;
        if (nul != valueEnd) {
            valueEnd = nul;
            last = valueEnd > valueBegin ? valueEnd[-1] : 0;
        } else if (line.cut && line.restHasNul) {
            goesOn = true;
            last = line.beforeRestNul;
        } else if (!endsInKept) {
            goesOn = true;
            last = line.restLastNonBlank;
        } else {
            last = valueEnd > valueBegin ? valueEnd[-1] : 0;
        }
        const bool quoted = (goesOn || valueEnd - valueBegin >= 2) && (*valueBegin == u'"' || *valueBegin == u'\'') &&
                            last == *valueBegin;
        if (quoted) {
            ++valueBegin;
            if (!goesOn)
                --valueEnd;
        }
        value.unquoted = quoted && !goesOn;
        value.text.assign(valueBegin, valueEnd);
        return Lookup::Found;
    }
    return Lookup::NotFound;
}

// The value as the bytes the ANSI interface gives: a file of single bytes
// gives its own bytes back, a Unicode file the Western code page's.
std::string Narrow(const std::u16string &text, Encoding encoding) {
    std::string bytes(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = encoding == Encoding::Bytes ? static_cast<char>(static_cast<unsigned char>(text[i]))
                                               : UnicodeToAnsi(text[i]);
    return bytes;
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

// Only a readable regular file is a profile: fopen also opens a directory on
// some systems, which would read as an all-defaults profile, and waits on a
// FIFO for a writer.
bool OpensAsProfile(const char *path) {
    std::FILE *file = OpenRegularFile(path);
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

bool ReadProfileText(const char *path, std::size_t maxUnits, ProfileText &text) {
    return ReadProfileText(ProfileSource::File(path), maxUnits, text);
}

bool ReadProfileText(const ProfileSource &source, std::size_t maxUnits, ProfileText &text) {
    text = ProfileText{};
    std::FILE *file = source.path ? OpenRegularFile(source.path) : nullptr;
    if (!file && !source.bytes)
        return false;
    bool read = true;
    try {
        ByteSource bytes = file ? ByteSource(file) : ByteSource(source.bytes, source.length);
        UnitReader units(bytes);
        text.unicode = units.encoding() != Encoding::Bytes;
        std::u16string chunk(kReadChunk, u'\0');
        std::size_t got;
        while ((got = units.Read(&chunk[0], chunk.size())) > 0) {
            if (got > maxUnits - text.units.size()) {
                text.units.append(chunk, 0, maxUnits - text.units.size());
                text.cut = true;
                break;
            }
            text.units.append(chunk, 0, got);
        }
    } catch (const std::exception &) {
        read = false;
    }
    if (file)
        std::fclose(file);
    return read;
}

std::string NarrowProfileText(const std::u16string &units, bool unicode) {
    return Narrow(units, unicode ? Encoding::Utf8 : Encoding::Bytes);
}

static bool HasSection(LineReader &reader, const char *section) {
    const std::string wantSection = TrimmedName(section);
    Line line;
    while (reader.Next(line)) {
        const Unit *begin = line.text.data();
        const Unit *end = begin + line.text.size();
        if (!line.cut || !line.restNonBlank)
            TrimBack(begin, end);
        bool isWanted = false;
        if (begin != end && IsSectionLine(line, begin, end, wantSection, isWanted) && isWanted)
            return true;
    }
    return false;
}

std::size_t ReadProfileString(const char *section, const char *key, const char *defaultText, char *buffer,
                              std::size_t size, const char *path) {
    return ReadProfileString(section, key, defaultText, buffer, size, ProfileSource::File(path));
}

bool HasProfileSection(const char *section, const ProfileSource &source) {
    if (!section)
        return false;
    std::FILE *file = nullptr;
    if (source.path) {
        file = OpenRegularFile(source.path);
        if (!file)
            return false;
    }
    bool found = false;
    try {
        ByteSource bytes = file ? ByteSource(file) : ByteSource(source.bytes, source.length);
        LineReader reader(bytes);
        found = HasSection(reader, section);
    } catch (const std::exception &) {
        found = false;
    }
    if (file)
        std::fclose(file);
    return found;
}

std::size_t ReadProfileString(const char *section, const char *key, const char *defaultText, char *buffer,
                              std::size_t size, const ProfileSource &source) {
    // The default loses its trailing spaces, all but its first character,
    // as the Windows reader's does.
    const char *fallback = defaultText ? defaultText : "";
    std::size_t fallbackLength = std::strlen(fallback);
    while (fallbackLength > 1 && fallback[fallbackLength - 1] == ' ')
        --fallbackLength;
    if (!section || !key || (!source.path && !source.bytes))
        return CopyCut(fallback, fallbackLength, buffer, size);
    // The file may have been replaced since the loader's open test: anything
    // but a regular file now reads as missing.
    std::FILE *file = nullptr;
    if (source.path) {
        file = OpenRegularFile(source.path);
        if (!file)
            return CopyCut(fallback, fallbackLength, buffer, size);
    }
    Value value;
    std::string bytes;
    Lookup found = Lookup::NotFound;
    try {
        ByteSource input = file ? ByteSource(file) : ByteSource(source.bytes, source.length);
        LineReader reader(input);
        found = FindValue(reader, section, key, value);
        if (found == Lookup::Found)
            bytes = Narrow(value.text, reader.encoding());
    } catch (const std::exception &) {
        // Out of memory for even a bounded line: no exception may reach the
        // host, and the value reads as missing.
        found = Lookup::NotFound;
    }
    if (file)
        std::fclose(file);
    if (found == Lookup::NotFound)
        return CopyCut(fallback, fallbackLength, buffer, size);
    // The Windows reader cuts a quoted value before it takes off the
    // closing quote, and then takes off the last character it kept: a
    // quoted value of exactly size - 1 characters loses its last one.
    if (value.unquoted && size >= 2 && bytes.size() == size - 1)
        bytes.pop_back();
    return CopyCut(bytes.data(), bytes.size(), buffer, size);
}

} // namespace tintara
