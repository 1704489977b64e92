// Where each section and key of a profile stands in the file (line and
// column), found by the rules of the engine's profile reader: the file's
// characters decoded as it decodes them (UTF-8 and UTF-16 by their
// byte-order marks, else single bytes), CR and LF ending lines, blanks (the C
// white space and Ctrl-Z) around names and values trimmed, a section from
// '[' to the line's last ']', a key line without '=' a key without a value,
// names ending at a NUL and compared without regard to ASCII case, a value
// ending at a NUL and losing one pair of matching quotes. Lines starting
// with ';' or '#' are keys no one asks for: the scan passes them over as
// comments. The reader stays the authority on values; the scan says where
// things are and what the reader never looks at (duplicates, stray lines).
#ifndef TINTARA_PROFILE_LINT_PROFILESCAN_H
#define TINTARA_PROFILE_LINT_PROFILESCAN_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "EngineFace.h"
#include "profile/lint/FileKind.h"

namespace tintara::lint {

// 1-based line and character column. A CR LF pair ends one line, as does
// a CR or an LF alone.
struct Position {
    int line = 0;
    int column = 0;
};

struct ScannedKey {
    std::string name;  // trimmed, up to a NUL, in the bytes the reader gives
    std::string value; // trimmed, up to a NUL and unquoted, as the reader gives it
    bool hasValue = true; // false for a line without '=': it reads as missing
    bool matchable = true; // all ASCII: a name with any other character is never asked for
    std::size_t first = 0; // index of the first key of this name in its section
    Position keyAt;
    Position valueAt; // where the value's first character stands
};

struct ScannedSection {
    std::string name; // trimmed, between '[' and the last ']', up to a NUL
    bool matchable = true;
    std::size_t first = 0; // index of the first section of this name
    Position at;           // the '['
    std::vector<ScannedKey> keys;
    std::unordered_map<std::string, std::size_t> firstKey; // by lower-case name
};

// Profiles are a few kilobytes; the scan reads no more than this many
// characters of a file, which keeps its memory and the checks' time bounded
// whatever is named.
constexpr std::size_t kMaxScannedChars = 1u << 20;

struct ProfileScan {
    bool opened = false;
    bool cut = false; // the file holds more than kMaxScannedChars
    // A file of single bytes whose every other byte is NUL: UTF-16 saved
    // without its byte-order mark, which the reader takes byte by byte.
    bool unmarkedUtf16 = false;
    FileKind kind; // what the file looks like if it is not a profile
    std::vector<ScannedSection> sections;          // in file order, duplicates too
    std::vector<Position> linesBeforeSections;     // key or other lines before any section
    // The first section of each name, by lower-case name, so that finding
    // one takes no search through a long file.
    std::unordered_map<std::string, std::size_t> firstSection;
};

ProfileScan ScanProfile(const std::string &path);
// The same from a file or from memory.
ProfileScan ScanProfile(const ProfileSource &source);

// ASCII case-insensitive name comparison, as the reader compares names.
bool SameName(const std::string &a, const std::string &b);

// The section the reader uses for name: the first that matches.
const ScannedSection *FindSection(const ProfileScan &scan, const std::string &name);
// The key the reader uses: the first that matches in that section, with a
// value or without.
const ScannedKey *FindKey(const ScannedSection &section, const std::string &name);

} // namespace tintara::lint

#endif
