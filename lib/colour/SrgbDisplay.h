// Colours for pictures on screen: a space's encoded RGB, or CIELAB D50, made
// into 8-bit sRGB by Little CMS with the relative colorimetric intent.
// Colours sRGB cannot show are clipped by Little CMS, so a picture never
// shows a colour of its own invention.
#ifndef TINTARA_COLOUR_SRGBDISPLAY_H
#define TINTARA_COLOUR_SRGBDISPLAY_H

#include <lcms2.h>

#include <cstddef>
#include <cstdint>

#include "colour/ColourSpace.h"

namespace tintara::colour {

class SrgbDisplay {
public:
    // from: the space the RGB handed to Rgb8, Rgb16 and Rgb is encoded in.
    explicit SrgbDisplay(Space from);
    ~SrgbDisplay();
    SrgbDisplay(const SrgbDisplay &) = delete;
    SrgbDisplay &operator=(const SrgbDisplay &) = delete;

    Space From() const { return m_from; }
    // count colours of three samples in, three 8-bit sRGB samples out.
    void Rgb8(const std::uint8_t *rgb, std::uint8_t *srgb, std::size_t count) const;
    void Rgb16(const std::uint16_t *rgb, std::uint8_t *srgb, std::size_t count) const;
    // Encoded RGB, 0 to 1 a channel.
    void Rgb(const double *rgb, std::uint8_t *srgb, std::size_t count) const;
    // CIELAB D50, whatever the space.
    void Lab(const double *lab, std::uint8_t *srgb, std::size_t count) const;

private:
    Space m_from;
    cmsHTRANSFORM m_from8 = nullptr, m_from16 = nullptr, m_fromDouble = nullptr, m_fromLab = nullptr;
};

} // namespace tintara::colour

#endif
