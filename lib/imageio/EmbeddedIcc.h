// An ICC profile to embed in the output, read as every ICC file is
// (ReadIccFile) and checked with Little CMS: it must parse and describe RGB
// data.
#ifndef TINTARA_IMAGEIO_EMBEDDEDICC_H
#define TINTARA_IMAGEIO_EMBEDDEDICC_H

#include <cstdint>
#include <string>
#include <vector>

namespace tintara::imageio {

bool ReadEmbeddedIcc(const std::string &path, std::vector<std::uint8_t> &bytes, std::string &error);

// Whether a profile ReadEmbeddedIcc accepted is of the input device class: it
// describes a scanner's own RGB, not the colour space corrected pixels are in.
bool IsInputDeviceProfile(const std::vector<std::uint8_t> &bytes);

} // namespace tintara::imageio

#endif
