// The numbers a fitted profile holds, as the engine stores them: the 3 x T
// matrix and the input polynomials in single precision, and the integer
// control points of the tone curves.
#ifndef TINTARA_FIT_FITTEDPROFILE_H
#define TINTARA_FIT_FITTEDPROFILE_H

#include <cstdint>
#include <vector>

#include "EngineFace.h"
#include "fit/Depth.h"

namespace tintara::fit {

// The most points a tone curve may list: as many as the loader reads.
constexpr int kMaxCurvePoints = tintara::kMaxCurvePoints;

struct FittedProfile {
    std::int32_t terms = 4;
    // Entry c * terms + k: weight of term k in output channel c.
    std::vector<float> matrix;
    // x^0 to x^5 of the red, green and blue input polynomials.
    float coef[3][6] = {{0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}};
    // The listed control points of each tone curve, without the fixed ends
    // (0, 0) and (255, 255); none leaves the identity table.
    std::vector<CtrlPoint> curves[3];

    float &Weight(int channel, int term) { return matrix[static_cast<std::size_t>(channel * terms + term)]; }
    float Weight(int channel, int term) const {
        return matrix[static_cast<std::size_t>(channel * terms + term)];
    }
};

// Identity input polynomials, no tone curves, a zero matrix of T terms.
FittedProfile PlainProfile(std::int32_t terms);

// Index of the constant term of the list for T, or -1 when it has none.
int ConstantTerm(std::int32_t terms);

} // namespace tintara::fit

#endif
