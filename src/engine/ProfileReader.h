// Reads one value of an INI file by section and key, by path, opening and
// closing the file on every call. Profiles are made and edited on Windows,
// so the rules are those of the Windows profile reader, checked against it
// (docs/profile-format.md has them in full): names compare without regard
// to ASCII case and end at a NUL; blanks (the C white space and Ctrl-Z)
// around names and values are trimmed; CR and LF end lines; a section runs
// from '[' to the line's last ']'; a line without '=' is a key without a
// value, which reads as missing; a value wholly enclosed in one pair of
// matching quotes loses them; the first matching section and the first
// matching key in it win; UTF-8 and UTF-16 files (by their byte-order
// marks) read as the same text in code page 1252.
#ifndef TINTARA_ENGINE_PROFILEREADER_H
#define TINTARA_ENGINE_PROFILEREADER_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace tintara {

// Where a profile's text is read from: a file by its path, opened afresh
// for every value as the Windows reader does, or bytes in memory, which
// read as a file of those bytes would.
struct ProfileSource {
    const char *path = nullptr;  // a file, when not null
    const char *bytes = nullptr; // else length bytes in memory
    std::size_t length = 0;

    static ProfileSource File(const char *path) { return {path, nullptr, 0}; }
    static ProfileSource Memory(const char *bytes, std::size_t length) { return {nullptr, bytes, length}; }
};

// Opens path for reading only if it is a regular file; nullptr otherwise.
// Never waits: a FIFO or device named as a profile is refused at once
// instead of blocking on its open or reading without end.
std::FILE *OpenRegularFile(const char *path);

// Whether the loader takes path for a profile file: it opens as a regular
// file (and is closed again at once).
bool OpensAsProfile(const char *path);

// Copies the value, or defaultText when the file, the section or the key is
// missing, into buffer, cut to at most size - 1 characters and NUL-terminated.
// A key present with an empty value yields the empty text. A path that is
// not a regular file reads as a missing file; a read that runs out of memory
// on an overlong line gives the default too. Returns the number of
// characters copied.
std::size_t ReadProfileString(const char *section, const char *key, const char *defaultText, char *buffer,
                              std::size_t size, const char *path);
// The same from either source. A file source that does not open reads as
// missing; a memory source with null bytes holds nothing.
std::size_t ReadProfileString(const char *section, const char *key, const char *defaultText, char *buffer,
                              std::size_t size, const ProfileSource &source);

// Whether the source has a section of that name (a line that names it as
// the reader finds section lines); false when it does not open.
bool HasProfileSection(const char *section, const ProfileSource &source);

// The characters of a profile as the reader decodes them, for tools that
// say where things stand in a file: UTF-16 units, one for each byte of a
// file of single bytes; the byte-order mark is not among them.
struct ProfileText {
    std::u16string units;
    bool unicode = false; // a UTF-8 or UTF-16 file
    bool cut = false;     // the file holds more than the units asked for
};

// The first maxUnits characters of the file; false when it does not open as
// a regular file (or memory runs out).
bool ReadProfileText(const char *path, std::size_t maxUnits, ProfileText &text);
// The same from either source.
bool ReadProfileText(const ProfileSource &source, std::size_t maxUnits, ProfileText &text);

// Characters of the file as the bytes a value gives them.
std::string NarrowProfileText(const std::u16string &units, bool unicode);

} // namespace tintara

#endif
