/*
 * Reads a profile into memory and asks Little CMS about it through a handle that each function
 * opens from those bytes and closes before it returns.
 */
#include "imageio/EmbeddedIcc.h"

#include "imageio/IccFile.h"

#include <lcms2.h>

namespace tintara::imageio {

bool ReadEmbeddedIcc(const std::string &path, std::vector<std::uint8_t> &bytes, std::string &error) {
    bytes.clear();
    if (!ReadIccFile(path, bytes, error))
        return false;
    // Empty bytes skip Little CMS and get the same message as bytes that do not parse.
    cmsHPROFILE profile =
        bytes.empty() ? nullptr : cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!profile) {
        error = path + ": not a valid ICC profile";
        return false;
    }
    bool rgb = cmsGetColorSpace(profile) == cmsSigRgbData;
    cmsCloseProfile(profile);
    // The bytes stay filled on this refusal, so only the return value tells a caller whether to
    // use them.
    if (!rgb) {
        error = path + ": the ICC profile does not describe RGB data";
        return false;
    }
    return true;
}

bool IsInputDeviceProfile(const std::vector<std::uint8_t> &bytes) {
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!profile)
        return false;
    const bool input = cmsGetDeviceClass(profile) == cmsSigInputClass;
    cmsCloseProfile(profile);
    return input;
}

} // namespace tintara::imageio
