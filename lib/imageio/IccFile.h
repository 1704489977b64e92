// The bytes of an ICC profile file, read before Little CMS sees them: a
// regular file of a size a profile can have (Little CMS would open a FIFO
// itself and wait for a writer).
#ifndef TINTARA_IMAGEIO_ICCFILE_H
#define TINTARA_IMAGEIO_ICCFILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace tintara::imageio {

// Far more than any profile of a 3D table holds; a larger file is no
// profile.
constexpr std::size_t kMaxIccBytes = 64u << 20;

// False with a message naming the file when it is no regular file, is
// larger than kMaxIccBytes or cannot be read.
bool ReadIccFile(const std::string &path, std::vector<std::uint8_t> &bytes, std::string &error);

} // namespace tintara::imageio

#endif
