/*
 * Tells from the decoded characters of a file whether it is an image, a CGATS measurement file or
 * holds NUL characters. ClassifyFile first compares the start with known signatures, then walks
 * the text once, cutting it into lines for the CGATS test and noting NULs on the way. The three
 * results are independent and several may be set at once; which one counts is left to the caller.
 */
#include "profile/lint/FileKind.h"

#include <cstring>

namespace tintara::lint {

namespace {

// The length is passed in because some signatures contain a NUL, where strlen would stop. The cast
// keeps bytes such as 0x89 from comparing as negative numbers.
bool StartsWith(const std::u16string &units, const char *bytes, std::size_t length) {
    if (units.size() < length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (units[i] != static_cast<unsigned char>(bytes[i]))
            return false;
    return true;
}

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

const char *ImageSignature(const std::u16string &units) {
    if (StartsWith(units, "II*\0", 4) || StartsWith(units, "MM\0*", 4) || StartsWith(units, "II+\0", 4) ||
        StartsWith(units, "MM\0+", 4))
        return "a TIFF image";
    if (StartsWith(units, "\x89PNG\r\n\x1a\n", 8))
        return "a PNG image";
    if (StartsWith(units, "\xff\xd8\xff", 3))
        return "a JPEG image";
    // P1 to P7 and a blank: the netpbm family.
    if (units.size() >= 3 && units[0] == u'P' && units[1] >= u'1' && units[1] <= u'7' && IsSpace(units[2]))
        return "a PNM image";
    return nullptr;
}

// A line of the file, trimmed, as ASCII (other characters become '?').
std::string LineAt(const std::u16string &units, std::size_t begin, std::size_t end) {
    while (begin < end && IsSpace(units[begin]))
        ++begin;
    while (end > begin && IsSpace(units[end - 1]))
        --end;
    std::string line;
    for (std::size_t i = begin; i < end; ++i)
        line += units[i] < 0x80 ? static_cast<char>(units[i]) : '?';
    return line;
}

bool IsCgatsLine(const std::string &line, bool first) {
    auto starts = [&line](const char *word) { return line.compare(0, std::strlen(word), word) == 0; };
    // The identifier counts on the first line that is not empty; the keywords below count on any
    // line.
    if (first && (starts("CGATS") || starts("IT8.")))
        return true;
    return line == "BEGIN_DATA" || line == "BEGIN_DATA_FORMAT" || starts("NUMBER_OF_FIELDS") ||
           starts("NUMBER_OF_SETS");
}

} // namespace

FileKind ClassifyFile(const std::u16string &units, bool unicode) {
    FileKind kind;
    // With a byte-order mark the units are no longer the bytes of the file, so a byte signature
    // would mean nothing.
    if (!unicode) {
        if (const char *image = ImageSignature(units))
            kind.image = image;
    }
    std::size_t lineStart = 0;
    bool first = true;
    // Runs one step past the end so that a last line without a line break is tested too.
    for (std::size_t i = 0; i <= units.size(); ++i) {
        if (i < units.size() && units[i] == 0)
            kind.hasNul = true;
        if (i == units.size() || units[i] == u'\n' || units[i] == u'\r') {
            // The empty stretch between CR and LF is skipped, so it does not use up the first
            // line.
            if (!kind.cgats && i > lineStart) {
                kind.cgats = IsCgatsLine(LineAt(units, lineStart, i), first);
                first = false;
            }
            lineStart = i + 1;
        }
    }
    return kind;
}

} // namespace tintara::lint
