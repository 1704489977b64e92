// Option values as the Python functions take them: names for formats and
// compressions, an ICC profile as bytes or a path.
#ifndef TINTARA_PYTHON_IMAGEOPTIONS_H
#define TINTARA_PYTHON_IMAGEOPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "imageio/ImageIO.h"
#include "imageio/Remedy.h"

namespace tintara::python {

// A word the program's --format takes ("tiff", "tif", "jpeg", ...);
// ValueError otherwise.
imageio::ImageFormat FormatFromName(const std::string &name);
// "input" (keep the input's) or a word the program's --compression takes;
// ValueError otherwise.
imageio::Compression CompressionFromName(const std::string &name);
// "input" and the compressions' names.
std::vector<std::string> CompressionNames();
constexpr const char *kInputCompression = "input";
// Python's words for what would get past a refusal ("; give in_place=True
// ..."), to follow the library's message; empty when there are none.
std::string Hint(imageio::Remedy remedy);
// bytes are taken as they are; a str or os.PathLike names a file.
std::vector<std::uint8_t> IccBytes(const pybind11::handle &icc);

// A path given as str, bytes or os.PathLike, as the bytes the file system
// knows it by (os.fsencode), so that names that are not UTF-8 still open.
// A null character, which would cut the name short, is a ValueError.
std::string PathText(const pybind11::handle &path);

// Text of the file system or of a file (a path, a message naming one, a
// metadata text) as str, decoded as os.fsdecode does: bytes that are not
// UTF-8 come back as surrogate escapes instead of raising.
pybind11::str FsText(const std::string &text);

// The exception for image files; set by BindImages.
extern pybind11::handle g_imageError;
[[noreturn]] void RaiseImageError(const std::string &message);
// The same for an input that failed to read: an ImageNotFoundError (also a
// FileNotFoundError, errno ENOENT) when input is not there.
[[noreturn]] void RaiseInputError(const std::string &input, const std::string &message);
// The same for a write that the output's file system had no room for
// (full, a quota, its size limit): errno ENOSPC, so that a caller tells the
// storage's failure from the file's.
[[noreturn]] void RaiseNoRoomError(const std::string &message);

} // namespace tintara::python

#endif
