// Reads one value of an INI file by section and key, by path, opening and
// closing the file on every call. Profiles are made and edited on Windows,
// so the lexical rules are those of the Windows profile reader: names
// compare without regard to (ASCII) case, blanks around names and values are
// trimmed, a value wholly enclosed in one pair of matching quotes loses them,
// lines whose first non-blank character is ';' are comments, the first
// matching section and the first matching key in it win, CRLF and LF both end
// lines, a UTF-8 byte-order mark is skipped, and there are no inline comments.
#ifndef TINTARA_ENGINE_PROFILEREADER_H
#define TINTARA_ENGINE_PROFILEREADER_H

#include <cstddef>
#include <cstdio>

namespace tintara {

// Opens path for reading only if it is a regular file; nullptr otherwise.
// Never waits: a FIFO or device named as a profile is refused at once
// instead of blocking on its open or reading without end.
std::FILE *OpenRegularFile(const char *path);

// Copies the value, or defaultText when the file, the section or the key is
// missing, into buffer, cut to at most size - 1 characters and NUL-terminated.
// A key present with an empty value yields the empty text. A path that is
// not a regular file reads as a missing file; a read that runs out of memory
// on an overlong line gives the default too. Returns the number of
// characters copied.
std::size_t ReadProfileString(const char *section, const char *key, const char *defaultText, char *buffer,
                              std::size_t size, const char *path);

} // namespace tintara

#endif
