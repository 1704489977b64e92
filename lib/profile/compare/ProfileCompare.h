// How differently two profiles correct the same colours: the CIEDE2000
// between what each engine's 16-bit pass makes of a fixed set of scanner
// colours (random ones and an 8-bit grid), each in its own colour space.
#ifndef TINTARA_PROFILE_COMPARE_PROFILECOMPARE_H
#define TINTARA_PROFILE_COMPARE_PROFILECOMPARE_H

#include <cstdint>
#include <string>
#include <vector>

#include "colour/ColourSpace.h"
#include "profile/compare/DeltaStats.h"

namespace tintara::compare {

struct ColourPair {
    std::uint16_t input[3];   // scanner RGB
    std::uint16_t outputA[3]; // corrected by A, in A's space
    std::uint16_t outputB[3];
    double labA[3];
    double labB[3];
    double delta;
};

struct Comparison {
    colour::Space spaceA = colour::Space::Srgb;
    colour::Space spaceB = colour::Space::Srgb;
    DeltaStats stats;
    std::vector<ColourPair> worst; // largest difference first
};

struct CompareSettings {
    std::string space;            // empty: each profile's recorded space, else sRGB
    std::size_t randomColours = 100000;
    unsigned gridStep = 15;       // 8-bit grid of multiples of 15: 18^3 colours
    std::size_t worst = 5;
};

bool CompareProfiles(const std::string &pathA, const std::string &pathB, const CompareSettings &settings,
                     Comparison &result, std::string &error);

void PrintComparison(std::FILE *out, const std::string &pathA, const std::string &pathB, const Comparison &result);
// The same as one JSON document: a and b ({"profile", "space"}), dE00
// (DeltaStatsJson) and most_different ([{"input": [r, g, b], "a": [...],
// "b": [...], "lab_a": [L, a, b], "lab_b": [...], "dE00": d}, ...]).
std::string ComparisonJson(const std::string &pathA, const std::string &pathB, const Comparison &result);

} // namespace tintara::compare

#endif
