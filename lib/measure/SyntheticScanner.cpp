/*
 * Simulates a scanner: target colours in CIELAB go through a formula model and come out as device
 * RGB. ColorChecker24 and It8LikeTarget build patches with a name, a lab and a source; ScanPatches
 * then fills their rgb by running ScanColour on each one and adding noise if asked. DefaultFlatbed
 * supplies one set of model constants. NoiseSource feeds both the noise and the shift of the
 * synthetic target, so results depend on the seed and on the order in which numbers are drawn.
 */
#include "measure/SyntheticScanner.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tintara::measure {

namespace {

// ROMM RGB (ProPhoto primaries, D50): a wide linear space the sensor's
// response is built on, so that print colours stay positive before the
// crosstalk mixes them.
constexpr double kXyzToRomm[3][3] = {{1.3459433, -0.2556075, -0.0511118},
                                     {-0.5445989, 1.5081673, 0.0205351},
                                     {0.0000000, 0.0000000, 1.2118128}};
// Filters that pass some of their neighbours' light; rows sum to 1 so that
// white stays white before the gains.
constexpr double kCrosstalk[3][3] = {{0.86, 0.11, 0.03}, {0.06, 0.85, 0.09}, {0.02, 0.10, 0.88}};

// Adobe RGB (1998) linear to XYZ D50 (Bradford-adapted), for the targets.
constexpr double kAdobeToXyz[3][3] = {{0.6097559, 0.2052401, 0.1492240},
                                      {0.3111242, 0.6256560, 0.0632197},
                                      {0.0194811, 0.0608902, 0.7448387}};
constexpr double kAdobeGamma = 563.0 / 256.0;

struct BuiltInPatch {
    const char *name;
    double lab[3];
};
// Argyll's ColorChecker.cie (after the maker's published values).
constexpr BuiltInPatch kColorChecker[24] = {
    {"A01", {37.99, 13.56, 14.06}},  {"A02", {65.71, 18.13, 17.81}},  {"A03", {49.93, -4.88, -21.93}},
    {"A04", {43.14, -13.10, 21.91}}, {"A05", {55.11, 8.84, -25.40}},  {"A06", {70.72, -33.40, -0.20}},
    {"B01", {62.66, 36.07, 57.10}},  {"B02", {40.02, 10.41, -45.96}}, {"B03", {51.12, 48.24, 16.25}},
    {"B04", {30.33, 22.98, -21.59}}, {"B05", {72.53, -23.71, 57.26}}, {"B06", {71.94, 19.36, 67.86}},
    {"C01", {28.78, 14.18, -50.30}}, {"C02", {55.26, -38.34, 31.37}}, {"C03", {42.10, 53.38, 28.19}},
    {"C04", {81.73, 4.04, 79.82}},   {"C05", {51.94, 49.99, -14.57}}, {"C06", {51.04, -28.63, -28.64}},
    {"D01", {96.54, -0.43, 1.19}},   {"D02", {81.26, -0.64, -0.34}},  {"D03", {66.77, -0.73, -0.50}},
    {"D04", {50.87, -0.15, -0.27}},  {"D05", {35.66, -0.42, -1.23}},  {"D06", {20.46, -0.08, -0.97}},
};

// NaN comes out as 0, because std::max keeps its first argument when the comparison fails.
double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

// Radical inverse in base b: the Halton sequence spreads points evenly.
double RadicalInverse(unsigned index, unsigned base) {
    // Mirrors the digits of index about the radix point, lowest digit first: index 6 in base 2 is
    // 110 and gives 0/2 + 1/4 + 1/8 = 0.375. Index 0 gives 0.
    double result = 0.0, fraction = 1.0 / base;
    for (; index > 0; index /= base) {
        result += double(index % base) * fraction;
        fraction /= base;
    }
    return result;
}

std::string RowName(unsigned row) {
    // A..Z, then AA, AB, ... as spreadsheets count.
    std::string name;
    // Builds the name from its last letter to its first. n counts from 1 because this numbering
    // has no zero digit: row 25 gives Z, while row 26 starts at n = 27, goes on with n = 1 and
    // gives AA.
    for (unsigned n = row + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
}

} // namespace

ScannerModel DefaultFlatbed() {
    ScannerModel model;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Matrix product with the XYZ conversion on the right, so a colour reaches the wide
            // RGB space first and the filters mix it there.
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += kCrosstalk[r][k] * kXyzToRomm[k][c];
            model.xyzToSensor[r][c] = sum;
        }
    const double gain[3] = {0.95, 1.0, 0.91};
    const double flare[3] = {0.006, 0.008, 0.011};
    const double secondOrder[3] = {0.025, -0.018, 0.03};
    const double gamma[3] = {2.05, 2.2, 2.35};
    for (int c = 0; c < 3; ++c) {
        model.gain[c] = gain[c];
        model.flare[c] = flare[c];
        model.secondOrder[c] = secondOrder[c];
        model.gamma[c] = gamma[c];
    }
    model.sCurve = 0.08;
    return model;
}

void ScanColour(const ScannerModel &model, const double lab[3], double rgb[3]) {
    const cmsCIELab in = {lab[0], lab[1], lab[2]};
    cmsCIEXYZ xyz;
    cmsLab2XYZ(cmsD50_XYZ(), &xyz, &in);
    const double x[3] = {xyz.X, xyz.Y, xyz.Z};
    double linear[3];
    for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k)
            sum += model.xyzToSensor[c][k] * x[k];
        // Negatives are cut before the products below, where two negative channels would multiply
        // to a positive term.
        linear[c] = std::max(0.0, sum);
    }
    double mixed[3];
    for (int c = 0; c < 3; ++c) {
        const double others = linear[(c + 1) % 3] * linear[(c + 2) % 3];
        // The clamp also keeps the base of the power below from going negative, which would give
        // NaN for a fractional exponent.
        mixed[c] = Clamp01(model.gain[c] * (linear[c] + model.secondOrder[c] * others) + model.flare[c]);
    }
    for (int c = 0; c < 3; ++c) {
        const double v = std::pow(mixed[c], 1.0 / model.gamma[c]);
        // The S-curve term vanishes at 0, 0.5 and 1, so those values stay put; with sCurve 0.08, v
        // = 0.75 rises by 0.32 * 0.25 * 0.75 * 0.25 = 0.015.
        rgb[c] = Clamp01(v + 4.0 * model.sCurve * (v - 0.5) * v * (1.0 - v));
    }
}

void ScanPatches(const ScannerModel &model, std::vector<Patch> &patches, double noise, std::uint32_t seed) {
    // One source serves the whole list, three draws per patch, so the noise a patch gets depends
    // on its position as well as on the seed.
    NoiseSource source(seed);
    for (Patch &patch : patches) {
        ScanColour(model, patch.lab, patch.rgb);
        if (noise > 0.0)
            for (double &v : patch.rgb)
                v = Clamp01(v + noise * source.Gaussian());
    }
}

NoiseSource::NoiseSource(std::uint64_t seed) : m_state(seed) {}

// SplitMix64: small, fast and the same everywhere.
std::uint64_t NoiseSource::Next() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A double holds 53 significant bits, so the top 53 convert exactly; the largest result is 1 -
// 2^-53, which keeps 1.0 out of the range.
double NoiseSource::Uniform() { return double(Next() >> 11) * 0x1.0p-53; }

// Box-Muller, both values used.
double NoiseSource::Gaussian() {
    // A pair of uniform draws yields two values; the second is handed out here without advancing
    // the state.
    if (m_hasSpare) {
        m_hasSpare = false;
        return m_spare;
    }
    const double u1 = 1.0 - Uniform(); // (0, 1]: the logarithm stays finite
    const double u2 = Uniform();
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 6.283185307179586 * u2;
    m_spare = radius * std::sin(angle);
    m_hasSpare = true;
    return radius * std::cos(angle);
}

std::vector<Patch> ColorChecker24() {
    std::vector<Patch> patches(24);
    for (std::size_t i = 0; i < 24; ++i) {
        patches[i].name = kColorChecker[i].name;
        for (int c = 0; c < 3; ++c)
            patches[i].lab[c] = kColorChecker[i].lab[c];
        patches[i].source = "built-in ColorChecker 24";
    }
    return patches;
}

std::vector<Patch> It8LikeTarget(unsigned count, std::uint32_t seed) {
    count = std::max(count, 24u);
    std::vector<Patch> patches;
    patches.reserve(count);
    for (unsigned i = 0; i < 24; ++i) {
        Patch grey;
        grey.name = "GS" + std::to_string(i);
        grey.lab[0] = 96.0 - (96.0 - 5.0) * i / 23.0;
        patches.push_back(grey);
    }
    // A random shift of the Halton points: the seed picks the set, the
    // sequence keeps it evenly spread.
    NoiseSource source(seed);
    // Braced initialisers are evaluated left to right, so the three draws reach bases 2, 3 and 5
    // in a fixed order.
    const double shift[3] = {source.Uniform(), source.Uniform(), source.Uniform()};
    for (unsigned i = 0; i + 24 < count; ++i) {
        const unsigned bases[3] = {2, 3, 5};
        double linear[3];
        for (int c = 0; c < 3; ++c) {
            // Index 0 is skipped because its radical inverse is 0 in all three bases.
            double u = RadicalInverse(i + 1, bases[c]) + shift[c];
            // Wraps the shifted point back into the unit interval: 0.75 + 0.5 = 1.25 becomes 0.25.
            u -= std::floor(u);
            linear[c] = std::pow(u, kAdobeGamma);
        }
        cmsCIEXYZ xyz = {0, 0, 0};
        double *out[3] = {&xyz.X, &xyz.Y, &xyz.Z};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                *out[r] += kAdobeToXyz[r][c] * linear[c];
        cmsCIELab lab;
        cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
        // A print: paper white near L* 96, black near L* 8, chroma softly
        // limited below 100 as inks limit it.
        const double chroma = std::hypot(lab.a, lab.b);
        // A chroma of 100 shrinks to 100 * tanh(0.9), about 71.6. A neutral colour takes scale 0,
        // which avoids dividing by zero.
        const double scale = chroma > 0.0 ? 100.0 * std::tanh(0.9 * chroma / 100.0) / chroma : 0.0;
        Patch patch;
        patch.name = RowName(i / 22) + std::to_string(i % 22 + 1);
        patch.lab[0] = 8.0 + lab.L * 0.88;
        patch.lab[1] = lab.a * scale;
        patch.lab[2] = lab.b * scale;
        patches.push_back(patch);
    }
    for (Patch &patch : patches)
        patch.source = "synthetic IT8-like target";
    return patches;
}

} // namespace tintara::measure
