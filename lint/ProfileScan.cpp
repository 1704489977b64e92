/*
 * Reads the start of a file into memory and splits it into sections and keys, noting where each
 * stands. ScanProfile walks the lines once, narrowing index ranges with Trim instead of cutting
 * strings, so that columns can still be worked out from the offsets. Keys go to the section opened
 * last, and lines that fit nowhere are kept as positions. Lower-case maps record the first
 * occurrence of each name, and FindSection and FindKey look names up there.
 */
#include "lint/ProfileScan.h"

#include <cstdio>

#include "engine/ProfileReader.h"

namespace tintara::lint {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Independent of the locale, unlike std::tolower; bytes outside A to Z, UTF-8 ones included, pass
// unchanged.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void Trim(const std::string &text, std::size_t &begin, std::size_t &end) {
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
}

std::string Lower(const std::string &name) {
    std::string lower = name;
    for (char &c : lower)
        c = AsciiLower(c);
    return lower;
}

// The file's first kMaxScannedBytes.
bool ReadText(const std::string &path, std::string &text, bool &cut) {
    std::FILE *file = OpenRegularFile(path.c_str());
    if (!file)
        return false;
    char chunk[16384];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // A file of exactly 1048576 bytes is taken whole with cut left false; one byte more is not
        // appended but sets cut.
        if (text.size() + got > kMaxScannedBytes) {
            text.append(chunk, kMaxScannedBytes - text.size());
            cut = true;
            break;
        }
        text.append(chunk, got);
    }
    std::fclose(file);
    return true;
}

} // namespace

bool SameName(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

ProfileScan ScanProfile(const std::string &path) {
    ProfileScan scan;
    std::string file;
    scan.opened = ReadText(path, file, scan.cut);
    // Lines end at LF, a CR before it is dropped.
    std::size_t lineStart = 0;
    for (std::size_t n = 0; lineStart < file.size(); ++n) {
        std::size_t nl = file.find('\n', lineStart);
        std::size_t stop = nl == std::string::npos ? file.size() : nl;
        std::string text = file.substr(lineStart, stop - lineStart);
        lineStart = nl == std::string::npos ? file.size() : nl + 1;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        // Columns count from origin: after a byte-order mark, a '[' at index 3 is reported as 3 -
        // 3 + 1 = column 1.
        std::size_t origin = 0;
        if (n == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            origin = 3;
        std::size_t begin = origin, end = text.size();
        Trim(text, begin, end);
        auto at = [&](std::size_t index) {
            return Position{static_cast<int>(n + 1), static_cast<int>(index - origin + 1)};
        };
        if (begin == end || text[begin] == ';')
            continue;
        if (text[begin] == '[') {
            std::size_t nameBegin = begin + 1;
            std::size_t close = text.find(']', nameBegin);
            // With no ']' the name runs to the end of the line; text after a ']' is ignored.
            std::size_t nameEnd = close == std::string::npos || close > end ? end : close;
            Trim(text, nameBegin, nameEnd);
            ScannedSection section;
            section.name = text.substr(nameBegin, nameEnd - nameBegin);
            section.at = at(begin);
            // emplace keeps an entry already there, so a duplicate section is stored but never
            // found by name. The map holds indices because push_back may move the sections.
            scan.firstSection.emplace(Lower(section.name), scan.sections.size());
            scan.sections.push_back(std::move(section));
            continue;
        }
        if (scan.sections.empty()) {
            scan.linesBeforeSections.push_back(at(begin));
            continue;
        }
        ScannedSection &section = scan.sections.back();
        // The first '=' splits the line, so "a = b=c" gives the name a and the value b=c.
        std::size_t equals = text.find('=', begin);
        if (equals == std::string::npos || equals >= end) {
            section.strayLines.push_back(at(begin));
            continue;
        }
        ScannedKey key;
        std::size_t keyBegin = begin, keyEnd = equals;
        Trim(text, keyBegin, keyEnd);
        key.name = text.substr(keyBegin, keyEnd - keyBegin);
        key.keyAt = at(keyBegin);
        std::size_t valueBegin = equals + 1, valueEnd = end;
        Trim(text, valueBegin, valueEnd);
        // At least two characters, or a lone quote would count as both opening and closing. Blanks
        // inside the quotes survive, as trimming is already done.
        if (valueEnd - valueBegin >= 2 && (text[valueBegin] == '"' || text[valueBegin] == '\'') &&
            text[valueEnd - 1] == text[valueBegin]) {
            ++valueBegin;
            --valueEnd;
        }
        key.value = text.substr(valueBegin, valueEnd - valueBegin);
        key.valueAt = at(valueBegin);
        section.firstKey.emplace(Lower(key.name), section.keys.size());
        section.keys.push_back(std::move(key));
    }
    return scan;
}

// The pointer leads into scan and holds only while scan lives unchanged.
const ScannedSection *FindSection(const ProfileScan &scan, const std::string &name) {
    auto found = scan.firstSection.find(Lower(name));
    return found == scan.firstSection.end() ? nullptr : &scan.sections[found->second];
}

const ScannedKey *FindKey(const ScannedSection &section, const std::string &name) {
    auto found = section.firstKey.find(Lower(name));
    return found == section.firstKey.end() ? nullptr : &section.keys[found->second];
}

} // namespace tintara::lint
