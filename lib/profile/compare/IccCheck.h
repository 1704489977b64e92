// How closely an RGB input ICC profile, applied by Little CMS, does what a
// Tintara profile does: CIEDE2000 between the ICC's CIELAB and the engine's
// corrected RGB taken through the colour space, on random 16-bit colours
// and on an 8-bit grid.
#ifndef TINTARA_PROFILE_COMPARE_ICCCHECK_H
#define TINTARA_PROFILE_COMPARE_ICCCHECK_H

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "colour/ColourSpace.h"
#include "profile/compare/DeltaStats.h"

namespace tintara::compare {

struct IccCheckSettings {
    std::string space;                  // empty: the recorded space, else sRGB
    std::size_t randomColours = 200000; // against the 16-bit pass
    unsigned gridStep = 1;              // 8-bit grid: every colour by default
};

struct IccCheckResult {
    colour::Space space = colour::Space::Srgb;
    unsigned gridStep = 1;
    DeltaStats random16; // random 16-bit colours against the 16-bit pass
    DeltaStats grid16;   // the 8-bit grid (as 16-bit samples) against the 16-bit pass
    DeltaStats grid8;    // the 8-bit grid against the 8-bit pass
    // The random colours that differ most, scanner RGB 0..65535 and dE00.
    struct Worst {
        std::uint16_t input[3];
        double delta;
    };
    std::vector<Worst> worst;
};

bool CheckIcc(const std::string &iccPath, const std::string &profilePath, const IccCheckSettings &settings,
              IccCheckResult &result, std::string &error);
// The same for an ICC profile held in memory (one just exported); iccName
// names it in messages.
bool CheckIccBytes(const std::vector<std::uint8_t> &iccBytes, const std::string &iccName,
                   const std::string &profilePath, const IccCheckSettings &settings, IccCheckResult &result,
                   std::string &error);

void PrintIccCheck(std::FILE *out, const std::string &iccPath, const std::string &profilePath,
                   const IccCheckResult &result);
// The same as one JSON document: icc, profile, space, grid_step, dE00
// ({"random16", "grid16", "grid8"}, each DeltaStatsJson) and most_different
// ([{"input": [r, g, b], "dE00": d}, ...]).
std::string IccCheckJson(const std::string &iccPath, const std::string &profilePath, const IccCheckResult &result);

} // namespace tintara::compare

#endif
