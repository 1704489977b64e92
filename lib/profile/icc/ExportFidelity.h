// How closely an exported ICC profile follows the engine, measured on a
// sample small enough to take after every export, and what in the profile
// keeps it from following. The ICC's curves interpolate between entries a
// few codes apart, so they smooth over the steps of the engine's 16-bit
// stages (every 256 codes, where a table entry moves): large steps, made by
// a table that falls, clamps or climbs steeply, come out blurred.
#ifndef TINTARA_PROFILE_ICC_EXPORTFIDELITY_H
#define TINTARA_PROFILE_ICC_EXPORTFIDELITY_H

#include <cstdint>
#include <string>
#include <vector>

#include "colour/ColourSpace.h"

namespace tintara::icc {

// Beyond either, against the engine's 16-bit pass, the ICC follows the
// profile only roughly (CIEDE2000).
constexpr double kRoughMean = 0.1;
constexpr double kRoughMax = 1.0;

struct Fidelity {
    double mean = 0.0; // the larger of the random colours' and the 8-bit grid's
    double max = 0.0;
    bool rough = false;
    // The tables whose steps the ICC cannot follow, largest step first, at
    // most two; empty when no table explains a rough result.
    std::vector<std::string> causes;
};

// Measures the exported bytes (named iccName in messages) against the
// profile's engine in the given colour space.
bool MeasureExport(const std::vector<std::uint8_t> &iccBytes, const std::string &iccName,
                   const std::string &profilePath, colour::Space space, Fidelity &fidelity, std::string &error);

// The tables of the profile's engine whose 16-bit steps are large enough to
// matter, described, largest step first.
bool StepCauses(const std::string &profilePath, std::vector<std::string> &causes, std::string &error);

// "NAME.icc follows NAME.ini only roughly: mean M, max X dE00 against the
// 16-bit pass (causes)", for a rough result.
std::string RoughMessage(const std::string &iccName, const std::string &profilePath, const Fidelity &fidelity);

} // namespace tintara::icc

#endif
