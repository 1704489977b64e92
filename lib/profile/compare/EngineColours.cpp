/*
 * Runs colours through an activated engine, converts the outcome to CIELAB, and makes the colour
 * sets to run. A caller settles the space with ResolveSpace and activates a ProfileEngine with
 * Load, then gives packed samples from RandomColours16 or GridColours8 to the pass of matching
 * depth, which overwrites them, and hands them on to LabOf16 or LabOf8. Load has to succeed first,
 * since the passes leave their samples untouched while the engine is not ready.
 */
#include "profile/compare/EngineColours.h"

#include <algorithm>
#include <random>

#include "colour/RecordedSpace.h"


namespace tintara::compare {

ProfileEngine::ProfileEngine() : m_engine(std::make_unique<tintara::Engine>()) {}
ProfileEngine::~ProfileEngine() = default;

bool ProfileEngine::Load(const std::string &path, std::string &error) {
    const Activation activation = m_engine->Activate(ReadProfileBytes(path));
    if (activation.Accepted())
        return true;
    error = path + ": the engine refuses the profile: " + RefusalText(activation);
    return false;
}

// The whole buffer goes as a single line of rgb.size() / 3 pixels; 2 * rgb.size() is its length in
// bytes, two for each sample.
void ProfileEngine::Pass16(std::vector<std::uint16_t> &rgb) {
    if (m_engine->Ready())
        m_engine->CorrectLines16(rgb.data(), 1, rgb.size() / 3, 2 * rgb.size(), false);
}

void ProfileEngine::Pass8(std::vector<std::uint8_t> &rgb) {
    if (m_engine->Ready())
        m_engine->CorrectLines8(rgb.data(), 1, rgb.size() / 3, rgb.size(), false);
}

bool ResolveSpace(const std::string &given, const std::string &profilePath, colour::Space &space,
                  std::string &error) {
    // A given name decides alone: a bad one is an error, not a reason to fall back on what the
    // profile records.
    if (!given.empty()) {
        if (colour::ParseSpace(given, space))
            return true;
        error = "unknown colour space '" + given + "' (" + colour::SpaceNames() + ")";
        return false;
    }
    const colour::RecordedSpace recorded = colour::RecordedSpaceOf(profilePath);
    if (recorded.Unknown()) {
        error = profilePath + ": unknown colour space '" + recorded.text + "' in [" + kToolSection + "] " +
                kSpaceKey + " (" + colour::SpaceNames() + ")";
        return false;
    }
    space = recorded.space;
    return true;
}

bool RecordsUnknownSpace(const std::string &profilePath) {
    return colour::RecordedSpaceOf(profilePath).Unknown();
}

std::vector<double> LabOf16(const colour::SpaceConverter &converter, const std::vector<std::uint16_t> &rgb) {
    std::vector<double> unit(rgb.size()), lab(rgb.size());
    // Full scale becomes exactly 1.0, so 65535 here and 255 in LabOf8 stand for the same unit
    // value.
    for (std::size_t i = 0; i < rgb.size(); ++i)
        unit[i] = rgb[i] / 65535.0;
    converter.RgbToLab(unit.data(), lab.data(), rgb.size() / 3);
    return lab;
}

std::vector<double> LabOf8(const colour::SpaceConverter &converter, const std::vector<std::uint8_t> &rgb) {
    std::vector<double> unit(rgb.size()), lab(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i)
        unit[i] = rgb[i] / 255.0;
    converter.RgbToLab(unit.data(), lab.data(), rgb.size() / 3);
    return lab;
}

std::vector<std::uint16_t> RandomColours16(std::size_t count, std::uint32_t seed) {
    // The generator's raw output, not a distribution: those differ between
    // standard libraries.
    std::mt19937 random(seed);
    std::vector<std::uint16_t> rgb(3 * count);
    for (std::uint16_t &sample : rgb)
        sample = static_cast<std::uint16_t>(random() >> 16);
    return rgb;
}

std::vector<std::uint8_t> GridColours8(unsigned step) {
    std::vector<unsigned> levels;
    // Stopping short of 255 keeps it from entering twice when step divides it: step 15 gives 0 to
    // 240, 17 levels, and the 255 added below makes 18. step must be at least 1 for the loop to
    // advance.
    for (unsigned v = 0; v < 255; v += step)
        levels.push_back(v);
    levels.push_back(255);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(3 * levels.size() * levels.size() * levels.size());
    for (unsigned r : levels)
        for (unsigned g : levels)
            for (unsigned b : levels) {
                rgb.push_back(static_cast<std::uint8_t>(r));
                rgb.push_back(static_cast<std::uint8_t>(g));
                rgb.push_back(static_cast<std::uint8_t>(b));
            }
    return rgb;
}

} // namespace tintara::compare
