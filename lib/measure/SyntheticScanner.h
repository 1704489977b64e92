// A scanner made of formulas, for tests and benchmarks of the fit: reference
// colours (CIELAB D50) become device RGB through the faults a real flatbed
// has, each one written down below, plus optional noise. Everything here is
// deterministic: the same seed gives the same numbers on every machine.
#ifndef TINTARA_MEASURE_SYNTHETICSCANNER_H
#define TINTARA_MEASURE_SYNTHETICSCANNER_H

#include "measure/Measurements.h"

#include <cstdint>
#include <vector>

namespace tintara::measure {

// The steps from XYZ to device RGB, in the order ScanColour applies them.
struct ScannerModel {
    // Linear sensor response to XYZ (D50, Y of white 1); its off-diagonal
    // part is the crosstalk between the colour filters.
    double xyzToSensor[3][3] = {};
    double gain[3] = {1, 1, 1};  // per channel
    double flare[3] = {};        // stray light added to every channel
    // Second-order crosstalk: channel c gains secondOrder[c] times the
    // product of the other two channels.
    double secondOrder[3] = {};
    double gamma[3] = {1, 1, 1}; // encoding: out = linear^(1 / gamma)
    // Strength of a mild S-curve after the gamma: out += 4 s (v - 1/2) v (1 - v).
    // Below 0.5 it stays monotone.
    double sCurve = 0.0;
};

// A flatbed with moderate crosstalk, unequal gains, a little flare, gammas
// near 2.2, a mild S-curve and a small second-order term.
ScannerModel DefaultFlatbed();

// Device RGB (0 to 1, clamped) of one colour, without noise.
void ScanColour(const ScannerModel &model, const double lab[3], double rgb[3]);

// Fills rgb of every patch from its lab; noise is the standard deviation of
// Gaussian noise added to each channel (0 to 1 scale) before clamping.
void ScanPatches(const ScannerModel &model, std::vector<Patch> &patches, double noise, std::uint32_t seed);

// A small pseudo-random source whose output is fixed by its seed on every
// platform (the standard library's distributions are not).
class NoiseSource {
public:
    explicit NoiseSource(std::uint64_t seed);
    std::uint64_t Next();
    double Uniform();  // [0, 1)
    double Gaussian(); // mean 0, standard deviation 1

private:
    std::uint64_t m_state;
    bool m_hasSpare = false;
    double m_spare = 0.0;
};

// The 24 patches of the ColorChecker, named as Argyll's reference file
// names them (A01 to D06: rows A to D, columns 01 to 06), lab from it.
std::vector<Patch> ColorChecker24();

// An IT8-like target of count patches (at least 24): the 24-step grey scale
// GS0..GS23 (L* from 5 to 96), then colours spread over the gamut of a print,
// named row by row 22 to a row: A1..A22, B1.., ..., Z22, AA1... So 288
// patches are exactly the it8 chart layout.
std::vector<Patch> It8LikeTarget(unsigned count, std::uint32_t seed);

} // namespace tintara::measure

#endif
