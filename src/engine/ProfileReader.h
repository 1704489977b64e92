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

#include "EngineFace.h"

namespace tintara {

// Whether the loader takes path for a profile file: it opens as a regular
// file (and is closed again at once).
bool OpensAsProfile(const char *path);

// ReadProfileString of the face by path. A path that is not a regular file
// reads as a missing file; a read that runs out of memory on an overlong
// line gives the default too.
std::size_t ReadProfileString(const char *section, const char *key, const char *defaultText, char *buffer,
                              std::size_t size, const char *path);

// ReadProfileText of the face by path.
bool ReadProfileText(const char *path, std::size_t maxUnits, ProfileText &text);

} // namespace tintara

#endif
