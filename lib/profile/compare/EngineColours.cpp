/*
 * Runs colour samples through the engine and converts the results to CIELAB. A ProfileEngine must
 * load a profile before its passes are used; they overwrite the samples they are given, which
 * LabOf16 or LabOf8 then scale to 0..1 and hand to a converter for the space ResolveSpace chose.
 * RandomColours16 and GridColours8 make the input samples.
 */
#include "profile/compare/EngineColours.h"

#include <algorithm>
#include <random>

#include "engine/TintaraEngine.h"
#include "profile/info/ProfileInfo.h"

namespace tintara::compare {

namespace {
// The passes take a line of at most this many pixels at a time.
constexpr std::size_t kPixelsPerCall = 65536;
} // namespace

// Constructor and destructor are defined here because the header only declares CTintaraEngine, and
// unique_ptr needs the complete type to delete it.
ProfileEngine::ProfileEngine() : m_engine(std::make_unique<CTintaraEngine>()) {}
ProfileEngine::~ProfileEngine() = default;

bool ProfileEngine::Load(const std::string &path, std::string &error) {
    m_engine->SetTintaraFileName(path.c_str());
    if (m_engine->IsReady())
        return true;
    // The engine only tells whether it is ready, so the profile is examined separately to find a
    // reason for the message.
    info::ProfileInfo info = info::ExamineProfile(path);
    error = path + ": the engine refuses the profile" + (info.reason.empty() ? "" : ": " + info.reason);
    return false;
}

void ProfileEngine::Pass16(std::vector<std::uint16_t> &rgb) {
    // Samples beyond the last whole triple are left untouched. 100000 pixels go as two calls, of
    // 65536 and 34464.
    const std::size_t pixels = rgb.size() / 3;
    for (std::size_t first = 0; first < pixels; first += kPixelsPerCall) {
        std::size_t n = std::min(kPixelsPerCall, pixels - first);
        m_engine->TintaraFun30_36(rgb.data() + 3 * first, 1, static_cast<std::uint32_t>(n), 0);
    }
}

void ProfileEngine::Pass8(std::vector<std::uint8_t> &rgb) {
    const std::size_t pixels = rgb.size() / 3;
    for (std::size_t first = 0; first < pixels; first += kPixelsPerCall) {
        std::size_t n = std::min(kPixelsPerCall, pixels - first);
        m_engine->TintaraFun(rgb.data() + 3 * first, 1, static_cast<std::uint32_t>(n), 0);
    }
}

bool ResolveSpace(const std::string &given, const std::string &profilePath, colour::Space &space,
                  std::string &error) {
    // A given name that does not parse is an error; it does not fall back to the space the profile
    // records.
    if (!given.empty()) {
        if (colour::ParseSpace(given, space))
            return true;
        error = "unknown colour space '" + given + "' (" + colour::SpaceNames() + ")";
        return false;
    }
    info::ProfileInfo info = info::ExamineProfile(profilePath);
    if (!info.space.empty()) {
        if (colour::ParseSpace(info.space, space))
            return true;
        error = profilePath + ": unknown colour space '" + info.space + "' in [Tintara] Space (" +
                colour::SpaceNames() + ")";
        return false;
    }
    // Reached only when neither the caller nor the profile names a space.
    space = colour::Space::Srgb;
    return true;
}

bool RecordsUnknownSpace(const std::string &profilePath) {
    const std::string recorded = info::ExamineProfile(profilePath).space;
    colour::Space space;
    return !recorded.empty() && !colour::ParseSpace(recorded, space);
}

std::vector<double> LabOf16(const colour::SpaceConverter &converter, const std::vector<std::uint16_t> &rgb) {
    std::vector<double> unit(rgb.size()), lab(rgb.size());
    // Dividing by the largest sample maps full scale to exactly 1.0; LabOf8 does the same with
    // 255.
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
    // The generator yields 32 bits per call and the upper 16 become the sample, one call for each
    // of R, G and B.
    for (std::uint16_t &sample : rgb)
        sample = static_cast<std::uint16_t>(random() >> 16);
    return rgb;
}

std::vector<std::uint8_t> GridColours8(unsigned step) {
    std::vector<unsigned> levels;
    // Stopping short of 255 keeps it from being listed twice when step divides it: step 51 gives
    // 0, 51, 102, 153, 204 and then 255, so 6 levels and 216 colours.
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
