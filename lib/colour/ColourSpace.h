// The RGB colour spaces a corrected scan can be in, as Little CMS profiles,
// and the colour arithmetic the profile tools share: conversion between a
// space's encoded RGB and CIELAB (D50, relative colorimetric) and CIEDE2000.
// Every conversion goes through Little CMS, so the tools agree with the
// colour-managed applications that later read the files.
#ifndef TINTARA_COLOUR_COLOURSPACE_H
#define TINTARA_COLOUR_COLOURSPACE_H

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tintara::colour {

enum class Space { Srgb, AdobeRgb, ProPhoto };

// "srgb", "adobe-rgb", "prophoto" (also the names SpaceName gives), in
// either case.
bool ParseSpace(const std::string &name, Space &space);
const char *SpaceName(Space space);
// The names ParseSpace takes, for messages: "srgb, adobe-rgb, prophoto".
const char *SpaceNames();
// The space as people call it, for captions: "sRGB", "Adobe RGB (1998)",
// "ProPhoto RGB".
const char *SpaceTitle(Space space);

// A new ICC v4 display-class profile of the space; the caller closes it.
// sRGB as IEC 61966-2-1; Adobe RGB (1998) with gamma 563/256; ProPhoto with
// the ROMM primaries, D50 white and pure gamma 1.8.
cmsHPROFILE CreateSpaceProfile(Space space);
// The same profile serialised, to embed in image files.
std::vector<std::uint8_t> SpaceProfileBytes(Space space);

// Converts between a space's encoded RGB (0 to 1 a channel) and CIELAB D50.
// Conversions of one converter may run on several threads at once.
class SpaceConverter {
public:
    explicit SpaceConverter(Space space);
    ~SpaceConverter();
    SpaceConverter(const SpaceConverter &) = delete;
    SpaceConverter &operator=(const SpaceConverter &) = delete;

    Space GetSpace() const { return m_space; }
    // count colours of three doubles each.
    void RgbToLab(const double *rgb, double *lab, std::size_t count) const;
    void LabToRgb(const double *lab, double *rgb, std::size_t count) const;
    // XYZ (D50, Y of white 1) to CIELAB D50.
    static void XyzToLab(const double *xyz, double *lab, std::size_t count);

private:
    Space m_space;
    cmsHTRANSFORM m_toLab = nullptr;
    cmsHTRANSFORM m_fromLab = nullptr;
};

// CIEDE2000 colour difference with the usual weights (1, 1, 1).
double DeltaE00(const double *lab1, const double *lab2);

} // namespace tintara::colour

#endif
