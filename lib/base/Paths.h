// Paths as text: the base name and the extension, by one rule on every
// platform the sources build for ('/' and '\\' both end a folder); and
// whether a path is a folder.
#ifndef TINTARA_BASE_PATHS_H
#define TINTARA_BASE_PATHS_H

#include <string>

namespace tintara::base {

// "dir/name.ext" -> "name.ext"; a path ending in a separator gives "".
std::string BaseName(const std::string &path);

// A path split at its extension's dot: stem + extension == path. The
// extension is the last '.' of the base name and what follows it, unless
// that dot begins the base name (".profile" has none) or ends it ("a." has
// "." as extension, so that stem + any extension replaces it).
struct PathParts {
    std::string stem;      // "dir/name"
    std::string extension; // ".ext", or empty
};
PathParts SplitExtension(const std::string &path);

// The path with its extension (if any) replaced by extension (".ini").
std::string ReplaceExtension(const std::string &path, const std::string &extension);

// The extension without its dot, in lower case ASCII: "TIF" -> "tif".
std::string LowerExtension(const std::string &path);

// Whether path names a folder (following links).
bool IsDirectory(const std::string &path);

} // namespace tintara::base

#endif
