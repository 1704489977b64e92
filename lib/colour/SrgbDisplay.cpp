/*
 * Turns colours into 8-bit sRGB through four Little CMS transforms, one for each input layout, all
 * built in the constructor against the same sRGB profile. Each conversion method passes its buffer
 * through Run to its own transform.
 */
#include "colour/SrgbDisplay.h"

namespace tintara::colour {

namespace {

cmsHTRANSFORM Transform(cmsHPROFILE from, cmsUInt32Number format, cmsHPROFILE srgb) {
    // Without cmsFLAGS_NOCACHE the transform would remember the last colour, a state that threads
    // sharing it would have to fight over.
    return cmsCreateTransform(from, format, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
}

// If the transform could not be created or count is 0, out is left untouched.
void Run(cmsHTRANSFORM transform, const void *in, std::uint8_t *out, std::size_t count) {
    if (transform && count > 0)
        cmsDoTransform(transform, in, out, static_cast<cmsUInt32Number>(count));
}

} // namespace

SrgbDisplay::SrgbDisplay(Space from) : m_from(from) {
    cmsHPROFILE space = CreateSpaceProfile(from);
    cmsHPROFILE srgb = CreateSpaceProfile(Space::Srgb);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr); // D50
    m_from8 = Transform(space, TYPE_RGB_8, srgb);
    m_from16 = Transform(space, TYPE_RGB_16, srgb);
    m_fromDouble = Transform(space, TYPE_RGB_DBL, srgb);
    // Starts from Lab instead of the space, so its results do not depend on from.
    m_fromLab = Transform(lab, TYPE_Lab_DBL, srgb);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(space);
}

SrgbDisplay::~SrgbDisplay() {
    for (cmsHTRANSFORM transform : {m_from8, m_from16, m_fromDouble, m_fromLab})
        if (transform)
            cmsDeleteTransform(transform);
}

void SrgbDisplay::Rgb8(const std::uint8_t *rgb, std::uint8_t *srgb, std::size_t count) const {
    Run(m_from8, rgb, srgb, count);
}

void SrgbDisplay::Rgb16(const std::uint16_t *rgb, std::uint8_t *srgb, std::size_t count) const {
    Run(m_from16, rgb, srgb, count);
}

void SrgbDisplay::Rgb(const double *rgb, std::uint8_t *srgb, std::size_t count) const {
    Run(m_fromDouble, rgb, srgb, count);
}

void SrgbDisplay::Lab(const double *lab, std::uint8_t *srgb, std::size_t count) const {
    Run(m_fromLab, lab, srgb, count);
}

} // namespace tintara::colour
