// The colour arithmetic of the fit's least-squares loop: a space's encoded
// RGB to CIELAB D50 and CIEDE2000, as Little CMS computes them (the same
// formulas, the same branches) but in plain doubles without its pipeline,
// and with the exact derivatives in the same pass. The figures agree with
// SpaceConverter and DeltaE00 to within kLoopTolerance; nothing reported
// comes from here, only the stand-in objective the optimiser follows.
#ifndef TINTARA_COLOUR_LOOPCOLOUR_H
#define TINTARA_COLOUR_LOOPCOLOUR_H

#include "colour/ColourSpace.h"

namespace tintara::colour {

// Largest difference from Little CMS, in CIELAB units and in CIEDE2000, for
// encoded RGB on 0 to 1 (Little CMS's floating-point transforms work in
// single precision, which sets most of it).
constexpr double kLoopTolerance = 1e-4;

class LoopColour {
public:
    // The space's curves and colorants as Little CMS builds its profile.
    explicit LoopColour(Space space);

    // One colour of encoded RGB (0 to 1 a channel) to CIELAB D50.
    void RgbToLab(const double rgb[3], double lab[3]) const;
    // CIEDE2000 between reference (CIELAB D50) and the colour of rgb.
    double DeltaE00(const double reference[3], const double rgb[3]) const;
    // The same, with its gradient with respect to rgb.
    double DeltaE00(const double reference[3], const double rgb[3], double gradient[3]) const;

private:
    template <class T> void ToLab(const T rgb[3], T lab[3]) const;
    template <class T> T Linear(const T &encoded) const;

    Space m_space;
    double m_matrix[9]; // linear RGB to XYZ D50, the profile's colorants as columns
    // The tone curve as Little CMS's parametric type 4 (type 1 is the case
    // a = 1, b = c = d = 0): x >= d ? (a x + b)^gamma : c x.
    double m_gamma = 1.0, m_a = 1.0, m_b = 0.0, m_c = 0.0, m_d = 0.0;
};

// CIEDE2000 in the loop's arithmetic, between two CIELAB colours.
double LoopDeltaE00(const double lab1[3], const double lab2[3]);

} // namespace tintara::colour

#endif
