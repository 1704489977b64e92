// The normalisation factors: the single-precision values nearest to 1/255
// (bit pattern 0x3B808081) and 1/65535 (0x37800080). Samples are multiplied
// by them in double precision; the full scale is never divided.
#ifndef TINTARA_ENGINE_NORMALISATION_H
#define TINTARA_ENGINE_NORMALISATION_H

namespace tintara {

constexpr float kNormalise8 = 0.0039215688593685626983642578125f;
constexpr float kNormalise16 = 0.0000152590218931436538696289062f;

} // namespace tintara

#endif
