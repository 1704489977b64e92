/*
 * Builds Little CMS profiles for three RGB spaces and converts colours between them and CIELAB
 * D50. CreateSpaceProfile is the common source: SpaceProfileBytes serialises its result for
 * embedding, and SpaceConverter makes one transform for each direction from it. Profiles are
 * closed once the bytes or transforms exist, since a transform does not need them afterwards.
 * ParseSpace compares against SpaceName, so the names read and the names written stay the same.
 */
#include "colour/ColourSpace.h"

namespace tintara::colour {

namespace {

// Adobe RGB (1998): gamma 2 + 51/256.
constexpr double kAdobeGamma = 563.0 / 256.0;
// ROMM RGB itself has a short linear segment near black; this is the plain power curve without it.
constexpr double kProPhotoGamma = 1.8;

// Chromaticities as x, y, Y. Little CMS works out the luminance of each primary from the white, so
// the 1.0 given as Y of the primaries has no effect.
struct Primaries {
    cmsCIExyY white;
    cmsCIExyYTRIPLE rgb;
};

// The white is D65. Little CMS adapts the primaries to D50, the white of the ICC connection space,
// when it builds the profile.
constexpr Primaries kAdobe = {{0.3127, 0.3290, 1.0}, {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}};
// ROMM RGB on the D50 white of the ICC.
constexpr Primaries kProPhoto = {{0.3457, 0.3585, 1.0},
                                 {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}}};

// One curve serves all three channels. Returns null if Little CMS cannot make the profile;
// otherwise the caller closes it.
cmsHPROFILE CreateGammaProfile(const Primaries &primaries, double gamma, const wchar_t *description) {
    cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&primaries.white, &primaries.rgb, curves);
    // The profile holds its own copy of the curve, so this is freed whether or not the profile was
    // made.
    cmsFreeToneCurve(curve);
    if (profile) {
        cmsMLU *text = cmsMLUalloc(nullptr, 1);
        cmsMLUsetWide(text, "en", "US", description);
        // The tag is stored as a copy too, which is why text is freed right after.
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
        cmsMLUfree(text);
    }
    return profile;
}

// Little CMS stamps a profile with the time it was made. The embedded
// profile of a space carries a fixed date instead, so that correcting the
// same scan twice gives the same bytes.
constexpr std::size_t kHeaderDateOffset = 24;
constexpr std::uint16_t kFixedDate[6] = {2026, 1, 1, 0, 0, 0}; // year, month, day, hours, minutes, seconds

// Writes 12 bytes, six 16-bit numbers: the year 2026 is 0x07EA and becomes 07 EA.
void WriteFixedDate(std::uint8_t *field) {
    for (int i = 0; i < 6; ++i) {
        field[2 * i] = static_cast<std::uint8_t>(kFixedDate[i] >> 8); // big-endian, as all of ICC
        field[2 * i + 1] = static_cast<std::uint8_t>(kFixedDate[i] & 0xFF);
    }
}

} // namespace

bool ParseSpace(const std::string &name, Space &space) {
    // People write the names as they see them printed ("sRGB", "ProPhoto"):
    // letters match in either case, compared as in the C locale.
    std::string lower = name;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // A new space must be added to this list as well as to SpaceName, SpaceNames, SpaceTitle and
    // CreateSpaceProfile. On no match, space keeps its old value.
    for (Space candidate : {Space::Srgb, Space::AdobeRgb, Space::ProPhoto})
        if (lower == SpaceName(candidate)) {
            space = candidate;
            return true;
        }
    return false;
}

const char *SpaceName(Space space) {
    switch (space) {
    case Space::Srgb:
        return "srgb";
    case Space::AdobeRgb:
        return "adobe-rgb";
    case Space::ProPhoto:
        return "prophoto";
    }
    // Reached only by a value outside the enumeration.
    return "srgb";
}

const char *SpaceNames() { return "srgb, adobe-rgb, prophoto"; }

const char *SpaceTitle(Space space) {
    switch (space) {
    case Space::Srgb:
        return "sRGB";
    case Space::AdobeRgb:
        return "Adobe RGB (1998)";
    case Space::ProPhoto:
        return "ProPhoto RGB";
    }
    return "sRGB";
}

cmsHPROFILE CreateSpaceProfile(Space space) {
    cmsHPROFILE profile = nullptr;
    switch (space) {
    case Space::Srgb:
        profile = cmsCreate_sRGBProfile();
        break;
    case Space::AdobeRgb:
        profile = CreateGammaProfile(kAdobe, kAdobeGamma, L"Adobe RGB (1998) compatible");
        break;
    case Space::ProPhoto:
        profile = CreateGammaProfile(kProPhoto, kProPhotoGamma, L"ProPhoto RGB (ROMM, gamma 1.8)");
        break;
    }
    // Set for all three spaces alike. In a version 4 profile the description is saved as Unicode
    // text.
    if (profile)
        cmsSetProfileVersion(profile, 4.3);
    return profile;
}

// Returns an empty vector on any failure, so callers can test for that alone.
std::vector<std::uint8_t> SpaceProfileBytes(Space space) {
    std::vector<std::uint8_t> bytes;
    cmsHPROFILE profile = CreateSpaceProfile(space);
    if (!profile)
        return bytes;
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only reports the size. The size test makes sure that the
    // date field, bytes 24 to 35, lies inside the buffer.
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > kHeaderDateOffset + 12) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
        else
            WriteFixedDate(bytes.data() + kHeaderDateOffset);
    }
    cmsCloseProfile(profile);
    return bytes;
}

SpaceConverter::SpaceConverter(Space space) : m_space(space) {
    cmsHPROFILE rgb = CreateSpaceProfile(space);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr); // D50
    // Floating-point transforms keep no cache, so one transform serves many
    // threads at once.
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE;
    // The double formats use natural units: RGB from 0 to 1, L from 0 to 100. With the relative
    // intent the white of the space becomes the Lab white, so RGB 1, 1, 1 gives about 100, 0, 0.
    m_toLab = cmsCreateTransform(rgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
    m_fromLab = cmsCreateTransform(lab, TYPE_Lab_DBL, rgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
    cmsCloseProfile(lab);
    cmsCloseProfile(rgb);
}

SpaceConverter::~SpaceConverter() {
    // Either handle is null if Little CMS could not create that transform.
    if (m_toLab)
        cmsDeleteTransform(m_toLab);
    if (m_fromLab)
        cmsDeleteTransform(m_fromLab);
}

void SpaceConverter::RgbToLab(const double *rgb, double *lab, std::size_t count) const {
    cmsDoTransform(m_toLab, rgb, lab, static_cast<cmsUInt32Number>(count));
}

void SpaceConverter::LabToRgb(const double *lab, double *rgb, std::size_t count) const {
    cmsDoTransform(m_fromLab, lab, rgb, static_cast<cmsUInt32Number>(count));
}

// Needs no transform, hence static. The D50 white itself, about 0.9642, 1, 0.8249, gives 100, 0,
// 0.
void SpaceConverter::XyzToLab(const double *xyz, double *lab, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const cmsCIEXYZ in = {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
        cmsCIELab out;
        cmsXYZ2Lab(cmsD50_XYZ(), &out, &in);
        lab[3 * i] = out.L;
        lab[3 * i + 1] = out.a;
        lab[3 * i + 2] = out.b;
    }
}

double DeltaE00(const double *lab1, const double *lab2) {
    const cmsCIELab a = {lab1[0], lab1[1], lab1[2]};
    const cmsCIELab b = {lab2[0], lab2[1], lab2[2]};
    return cmsCIE2000DeltaE(&a, &b, 1.0, 1.0, 1.0);
}

} // namespace tintara::colour
