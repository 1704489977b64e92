// What a file named as a profile looks like when it is something else: an
// image, a CGATS measurement file or binary data. Read from the characters
// the profile scan already holds, so the file is not read again.
#ifndef TINTARA_PROFILE_LINT_FILEKIND_H
#define TINTARA_PROFILE_LINT_FILEKIND_H

#include <string>

namespace tintara::lint {

struct FileKind {
    // "a TIFF image", "a PNG image", "a JPEG image", "a PNM image", or empty:
    // a signature no profile can start with.
    std::string image;
    bool cgats = false;   // a CGATS.17 or IT8.7 header, or its BEGIN_DATA lines
    bool hasNul = false;  // a NUL byte, which no text file holds
};

// units: the file's characters as the profile reader decodes them (one for
// each byte of a file of single bytes); unicode: it had a byte-order mark.
FileKind ClassifyFile(const std::u16string &units, bool unicode);

} // namespace tintara::lint

#endif
