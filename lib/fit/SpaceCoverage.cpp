/*
 * Finds which measured patches an RGB space cannot represent and puts the result into words.
 * CheckSpaceCoverage takes its verdicts from InsideOf, which converts the Lab values to the space
 * and back. For the patches that fail, it then measures the distance to their clipped colours and
 * tries the wider spaces. SpaceCoverageText only formats the struct that check returns.
 */
#include "fit/SpaceCoverage.h"

#include <algorithm>
#include <cstdio>

namespace tintara::fit {

namespace {

// Encoded values this far outside 0..1 are rounding, not a colour outside.
constexpr double kTolerance = 1e-4;
// CIEDE2000 between a colour and its way through the space and back above
// which the space lost it (rounding stays far below).
constexpr double kRoundTrip = 0.01;

// From narrow to wide.
constexpr colour::Space kSpaces[] = {colour::Space::Srgb, colour::Space::AdobeRgb, colour::Space::ProPhoto};

// The range test is negated so that a NaN channel fails it too. With the tolerance, 1.00005 counts
// as inside and 1.001 does not.
bool Inside(const double rgb[3]) {
    for (int c = 0; c < 3; ++c)
        if (!(rgb[c] >= -kTolerance && rgb[c] <= 1.0 + kTolerance))
            return false;
    return true;
}

// Verdict i belongs to patch i. rgb comes back with three encoded values per patch in the same
// order, and CheckSpaceCoverage clips those instead of converting again.
std::vector<bool> InsideOf(const std::vector<measure::Patch> &patches, colour::Space space,
                           std::vector<double> &rgb) {
    std::vector<double> lab;
    for (const measure::Patch &patch : patches)
        lab.insert(lab.end(), patch.lab, patch.lab + 3);
    rgb.assign(lab.size(), 0.0);
    colour::SpaceConverter converter(space);
    if (!patches.empty())
        converter.LabToRgb(lab.data(), rgb.data(), patches.size());
    // A space whose tone curve is a pure power (adobe-rgb, prophoto) gives 0
    // for a channel that should be negative, so a colour can look inside
    // by its encoded values alone: the way back to Lab shows the loss.
    std::vector<double> back(lab.size(), 0.0);
    if (!patches.empty())
        converter.RgbToLab(rgb.data(), back.data(), patches.size());
    std::vector<bool> inside(patches.size());
    // A patch must pass both tests: a channel cut to 0 is in range, but if its Lab comes back 2.0
    // away, that exceeds 0.01 and the patch is outside.
    for (std::size_t i = 0; i < patches.size(); ++i)
        inside[i] = Inside(&rgb[3 * i]) && colour::DeltaE00(&lab[3 * i], &back[3 * i]) <= kRoundTrip;
    return inside;
}

} // namespace

SpaceCoverage CheckSpaceCoverage(const std::vector<measure::Patch> &patches, colour::Space space) {
    SpaceCoverage coverage;
    coverage.space = space;
    coverage.references = patches.size();
    std::vector<double> rgb;
    const std::vector<bool> inside = InsideOf(patches, space, rgb);
    // Indices rather than copies, because the same index is used for patches, rgb and the verdicts
    // of the wider spaces.
    std::vector<std::size_t> outside;
    for (std::size_t i = 0; i < patches.size(); ++i)
        if (!inside[i])
            outside.push_back(i);
    coverage.outside = outside.size();
    if (outside.empty())
        return coverage;

    colour::SpaceConverter converter(space);
    for (std::size_t i : outside) {
        double clipped[3], lab[3];
        // For example 1.2, -0.1, 0.5 becomes 1.0, 0.0, 0.5. Where the conversion already cut a
        // channel to 0, clamping changes nothing and the distance is the round trip's loss.
        for (int c = 0; c < 3; ++c)
            clipped[c] = std::clamp(rgb[3 * i + c], 0.0, 1.0);
        converter.RgbToLab(clipped, lab, 1);
        const double distance = colour::DeltaE00(patches[i].lab, lab);
        // The empty-name test lets the first outside patch be recorded even at a distance of 0,
        // which is not greater than the initial 0.
        if (distance > coverage.farthestDistance || coverage.farthestName.empty()) {
            coverage.farthestDistance = distance;
            coverage.farthestName = patches[i].name;
        }
    }

    bool wider = false;
    for (colour::Space candidate : kSpaces) {
        // Skips the narrower spaces and the space itself, relying on the order of kSpaces. From
        // adobe-rgb only prophoto is tried; from prophoto nothing is, and widerHolds stays 0.
        if (!wider) {
            wider = candidate == space;
            continue;
        }
        std::vector<double> ignored;
        const std::vector<bool> held = InsideOf(patches, candidate, ignored);
        std::size_t holds = 0;
        for (std::size_t i : outside)
            holds += held[i] ? 1 : 0;
        // Overwritten for each candidate, so when none holds all the outside patches the last and
        // widest one remains.
        coverage.wider = candidate;
        coverage.widerHolds = holds;
        if (holds == outside.size())
            break;
    }
    return coverage;
}

std::string SpaceCoverageText(const SpaceCoverage &coverage) {
    if (coverage.outside == 0)
        return "";
    char distance[32];
    std::snprintf(distance, sizeof distance, "%.1f", coverage.farthestDistance);
    // snprintf follows the C locale, which may write 6,1 for 6.1.
    for (char &ch : distance)
        if (ch == ',')
            ch = '.';
    std::string text = std::to_string(coverage.outside) + " of the " + std::to_string(coverage.references) +
                       " reference colours lie outside " + colour::SpaceName(coverage.space) +
                       ", where the passes clamp them (farthest: " + coverage.farthestName + ", dE00 " +
                       distance + " from the nearest colour " + colour::SpaceName(coverage.space) + " holds)";
    if (coverage.widerHolds == coverage.outside)
        text += "; " + std::string(colour::SpaceName(coverage.wider)) + " holds all of them";
    else if (coverage.widerHolds > 0)
        text += "; " + std::string(colour::SpaceName(coverage.wider)) + " holds " +
                std::to_string(coverage.widerHolds) + " of them";
    return text;
}

} // namespace tintara::fit
