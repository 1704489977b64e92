/*
 * Works on the path's characters alone, except for IsDirectory, which asks the file system.
 * BaseName and SplitExtension share NameStart, and the other extension functions build on that
 * split.
 */
#include "base/Paths.h"

#include <sys/stat.h>

namespace tintara::base {

namespace {

// Where the base name starts.
std::size_t NameStart(const std::string &path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

} // namespace

std::string BaseName(const std::string &path) { return path.substr(NameStart(path)); }

PathParts SplitExtension(const std::string &path) {
    const std::size_t start = NameStart(path);
    const std::size_t dot = path.find_last_of('.');
    // Also rejects a dot in a folder name: "a.b/name" has its dot at 1 and its name at 4, so it
    // has no extension.
    if (dot == std::string::npos || dot <= start)
        return {path, ""};
    return {path.substr(0, dot), path.substr(dot)};
}

std::string ReplaceExtension(const std::string &path, const std::string &extension) {
    return SplitExtension(path).stem + extension;
}

std::string LowerExtension(const std::string &path) {
    std::string extension = SplitExtension(path).extension;
    if (!extension.empty())
        extension.erase(0, 1);
    for (char &ch : extension)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return extension;
}

bool IsDirectory(const std::string &path) {
    struct stat info;
    // A path that stat cannot examine counts as no folder, and info is read only after stat has
    // filled it.
    return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR;
}

} // namespace tintara::base
