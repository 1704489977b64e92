// Where each section and key of a profile stands in the file (line and
// column), found with the same lexical rules as the engine's profile reader:
// blanks (space, tab) around names and values trimmed, names compared
// without regard to ASCII case, ';' lines are comments, a value wholly in one
// pair of matching quotes loses them, CRLF and LF end lines, a UTF-8
// byte-order mark is skipped. The reader itself stays the authority on
// values; the scan only says where things are and what the reader never
// looks at (duplicates, stray lines).
#ifndef TINTARA_LINT_PROFILESCAN_H
#define TINTARA_LINT_PROFILESCAN_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace tintara::lint {

// 1-based line and byte column (after a byte-order mark on line 1).
struct Position {
    int line = 0;
    int column = 0;
};

struct ScannedKey {
    std::string name;  // trimmed
    std::string value; // trimmed and unquoted, as the reader gives it
    Position keyAt;
    Position valueAt; // where the value's first character stands
};

struct ScannedSection {
    std::string name; // trimmed, between '[' and ']'
    Position at;      // the '['
    std::vector<ScannedKey> keys;
    std::vector<Position> strayLines; // lines with no '=' (ignored by the reader)
    std::unordered_map<std::string, std::size_t> firstKey; // by lower-case name
};

// Profiles are a few kilobytes; the scan reads no more than this of a file,
// which keeps its memory and the checks' time bounded whatever is named.
constexpr std::size_t kMaxScannedBytes = 1u << 20;

struct ProfileScan {
    bool opened = false;
    bool cut = false; // the file is longer than kMaxScannedBytes
    std::vector<ScannedSection> sections;          // in file order, duplicates too
    std::vector<Position> linesBeforeSections;     // key or other lines before any section
    // The first section of each name, by lower-case name, so that finding
    // one takes no search through a long file.
    std::unordered_map<std::string, std::size_t> firstSection;
};

ProfileScan ScanProfile(const std::string &path);

// ASCII case-insensitive name comparison, as the reader compares names.
bool SameName(const std::string &a, const std::string &b);

// The section the reader uses for name: the first that matches.
const ScannedSection *FindSection(const ProfileScan &scan, const std::string &name);
// The key the reader uses: the first that matches in that section.
const ScannedKey *FindKey(const ScannedSection &section, const std::string &name);

} // namespace tintara::lint

#endif
