// Option values as the Python functions take them: names for formats and
// compressions, an ICC profile as bytes or a path.
#ifndef TINTARA_PYTHON_IMAGEOPTIONS_H
#define TINTARA_PYTHON_IMAGEOPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "imageio/ImageIO.h"

namespace tintara::python {

// "tiff", "png", "pnm" (also "ppm"); ValueError otherwise.
io::ImageFormat FormatFromName(const std::string &name);
// "input", "none", "lzw", "deflate"; ValueError otherwise.
io::Compression CompressionFromName(const std::string &name);
// bytes are taken as they are; a str or os.PathLike names a file.
std::vector<std::uint8_t> IccBytes(const pybind11::handle &icc);

// A path given as str, bytes or os.PathLike, as text.
std::string PathText(const pybind11::handle &path);

// The exception for image files; set by BindImages.
extern pybind11::handle g_imageError;
[[noreturn]] void RaiseImageError(const std::string &message);

} // namespace tintara::python

#endif
