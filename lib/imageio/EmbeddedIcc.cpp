#include "imageio/EmbeddedIcc.h"

#include <lcms2.h>

#include <cstdio>

namespace tintara::imageio {

namespace {
// Display and scanner profiles are kilobytes; large LUT profiles a few MiB.
constexpr long kMaxProfileBytes = 64L << 20;
} // namespace

bool ReadEmbeddedIcc(const std::string &path, std::vector<std::uint8_t> &bytes, std::string &error) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": cannot open the ICC profile";
        return false;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    std::rewind(file);
    if (size <= 0 || size > kMaxProfileBytes) {
        std::fclose(file);
        error = path + ": not an ICC profile (size " + std::to_string(size) + " bytes)";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    bool complete = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!complete) {
        error = path + ": cannot read the ICC profile";
        return false;
    }
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!profile) {
        error = path + ": not a valid ICC profile";
        return false;
    }
    bool rgb = cmsGetColorSpace(profile) == cmsSigRgbData;
    cmsCloseProfile(profile);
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
