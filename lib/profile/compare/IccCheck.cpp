/*
 * Sends the same colours through an ICC profile with Little CMS and through the engine, and
 * reports how far apart the two CIELAB results lie. CheckIccBytes does the measuring: it opens
 * both sides, then compares random 16-bit colours, then a grid of 8-bit colours against both
 * engine passes. IccToLab holds the two Little CMS transforms, one per sample depth, and AllFinite
 * stops the check before bad numbers reach the statistics. The finished IccCheckResult goes to
 * PrintIccCheck for reading or to IccCheckJson for programs.
 */
#include "profile/compare/IccCheck.h"

#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "EngineFace.h"
#include "base/JsonText.h"
#include "base/NumberText.h"
#include "imageio/IccFile.h"
#include "profile/compare/EngineColours.h"

namespace tintara::compare {

namespace {

// Fixed, so that repeated checks with the same settings measure the same colours and their figures
// can be compared.
constexpr std::uint32_t kColourSeed = 20240614;
constexpr std::size_t kWorstShown = 5;

// The ICC applied as colour-managed programs apply it: its own RGB to
// CIELAB D50, relative colorimetric. Lab as doubles keeps Little CMS from
// resampling the profile into a table of its own, so what is measured is
// the profile itself.
class IccToLab {
public:
    // Either handle can still be null here: Open may not have been called, may have failed early,
    // or may have made one transform and not the other.
    ~IccToLab() {
        if (m_from8)
            cmsDeleteTransform(m_from8);
        if (m_from16)
            cmsDeleteTransform(m_from16);
    }

    // path: how messages name the profile.
    bool Open(const std::vector<std::uint8_t> &bytes, const std::string &path, std::string &error) {
        cmsHPROFILE icc = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        if (!icc) {
            error = path + ": not an ICC profile that can be read";
            return false;
        }
        // Read now because icc is closed before the result is acted on; closing both profiles
        // ahead of the error returns means no return path has to release them.
        bool rgb = cmsGetColorSpace(icc) == cmsSigRgbData;
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        if (rgb && lab) {
            m_from16 = cmsCreateTransform(icc, TYPE_RGB_16, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
            m_from8 = cmsCreateTransform(icc, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        }
        // A finished Little CMS transform no longer needs the profiles it was made from, so both
        // can be closed while the transforms live on.
        if (lab)
            cmsCloseProfile(lab);
        cmsCloseProfile(icc);
        if (!rgb) {
            error = path + ": not an RGB profile";
            return false;
        }
        // Both depths are required, since the check uses both. If one was made, the destructor
        // releases it.
        if (!m_from16 || !m_from8) {
            error = path + ": Little CMS cannot apply it to RGB";
            return false;
        }
        return true;
    }

    // Three samples in and three Lab values out make the two buffers equally long, while Little
    // CMS counts pixels, hence the division by 3. Open must have returned true before this is
    // called.
    std::vector<double> Lab16(const std::vector<std::uint16_t> &rgb) const {
        std::vector<double> lab(rgb.size());
        cmsDoTransform(m_from16, rgb.data(), lab.data(), static_cast<cmsUInt32Number>(rgb.size() / 3));
        return lab;
    }

    std::vector<double> Lab8(const std::vector<std::uint8_t> &rgb) const {
        std::vector<double> lab(rgb.size());
        cmsDoTransform(m_from8, rgb.data(), lab.data(), static_cast<cmsUInt32Number>(rgb.size() / 3));
        return lab;
    }

private:
    cmsHTRANSFORM m_from16 = nullptr;
    cmsHTRANSFORM m_from8 = nullptr;
};

// A damaged profile that Little CMS still opens can give NaN for some
// colours, and every statistic after it would be NaN too. Such a profile
// gives those colours no colour at all: refused, naming the first.
template <typename Sample>
bool AllFinite(const std::vector<double> &lab, const std::vector<Sample> &rgb, const std::string &iccName,
               std::string &error) {
    for (std::size_t i = 0; i < lab.size(); ++i) {
        if (std::isfinite(lab[i]))
            continue;
        // Integer division steps back to the pixel's first sample: a bad value at lab index 7
        // gives 7 / 3 * 3 = 6, so samples 6, 7 and 8 are named. This relies on lab and rgb sharing
        // one layout.
        const std::size_t pixel = i / 3 * 3;
        error = iccName + ": the ICC profile gives no colour (not a finite CIELAB) for RGB " +
                std::to_string(rgb[pixel]) + " " + std::to_string(rgb[pixel + 1]) + " " +
                std::to_string(rgb[pixel + 2]) + (sizeof(Sample) == 1 ? " (8 bits)" : " (16 bits)");
        return false;
    }
    return true;
}

} // namespace

bool CheckIcc(const std::string &iccPath, const std::string &profilePath, const IccCheckSettings &settings,
              IccCheckResult &result, std::string &error) {
    std::vector<std::uint8_t> bytes;
    // The && keeps a read failure from going further, so error still holds the reader's message.
    return imageio::ReadIccFile(iccPath, bytes, error) && CheckIccBytes(bytes, iccPath, profilePath, settings, result, error);
}

bool CheckIccBytes(const std::vector<std::uint8_t> &iccBytes, const std::string &iccName,
                   const std::string &profilePath, const IccCheckSettings &settings, IccCheckResult &result,
                   std::string &error) {
    IccToLab icc;
    ProfileEngine engine;
    // The first step to fail leaves its message in error and the later ones do not run. On false,
    // result may already be partly filled, so callers should use it only after true.
    if (!ResolveSpace(settings.space, profilePath, result.space, error) || !icc.Open(iccBytes, iccName, error) ||
        !engine.Load(profilePath, error))
        return false;
    colour::SpaceConverter converter(result.space);
    result.gridStep = settings.gridStep;

    std::vector<std::uint16_t> random = RandomColours16(settings.randomColours, kColourSeed);
    const std::vector<double> iccRandom = icc.Lab16(random);
    if (!AllFinite(iccRandom, random, iccName, error))
        return false;
    // Pass16 overwrites its argument, and the original colours are still needed below to list the
    // inputs that differ most.
    std::vector<std::uint16_t> corrected = random;
    engine.Pass16(corrected);
    std::vector<double> deltas = DeltaE00s(iccRandom, LabOf16(converter, corrected));
    result.random16 = Summarise(deltas, kWorstShown);
    // Index i counts colours, so its samples start at 3 * i. Following the order of random16.worst
    // puts the largest difference first.
    for (std::size_t i : result.random16.worst)
        result.worst.push_back({{random[3 * i], random[3 * i + 1], random[3 * i + 2]}, deltas[i]});

    std::vector<std::uint8_t> grid = GridColours8(settings.gridStep);
    std::vector<double> iccGrid = icc.Lab8(grid);
    if (!AllFinite(iccGrid, grid, iccName, error))
        return false;
    std::vector<std::uint16_t> grid16(grid.size());
    // Multiplying by 257 widens 8 bits to 16 without changing the colour: 255 * 257 = 65535 and
    // 128 * 257 = 32896, and v * 257 / 65535 equals v / 255. That is why iccGrid, computed from
    // the 8-bit samples, serves as the reference for both passes.
    for (std::size_t i = 0; i < grid.size(); ++i)
        grid16[i] = static_cast<std::uint16_t>(grid[i] * 257);
    engine.Pass16(grid16);
    // A worstCount of 0 skips the ranking: the list of most different colours comes from the
    // random set alone.
    result.grid16 = Summarise(DeltaE00s(iccGrid, LabOf16(converter, grid16)), 0);
    std::vector<std::uint8_t> grid8 = grid;
    engine.Pass8(grid8);
    result.grid8 = Summarise(DeltaE00s(iccGrid, LabOf8(converter, grid8)), 0);
    return true;
}

void PrintIccCheck(std::FILE *out, const std::string &iccPath, const std::string &profilePath,
                   const IccCheckResult &result) {
    std::fprintf(out, "icc      %s\n", iccPath.c_str());
    std::fprintf(out, "profile  %s (%s)\n", profilePath.c_str(), colour::SpaceName(result.space));
    std::fprintf(out, "dE00 between Little CMS applying the ICC and the engine:\n");
    std::fprintf(out, "  %-44s %9s %8s %8s %8s\n", "colours", "count", "mean", "p95", "max");
    // The column widths repeat those of the heading above; change both together or the table loses
    // its alignment.
    auto line = [out](const std::string &what, const DeltaStats &stats) {
        std::fprintf(out, "  %-44s %9zu %8.4f %8.4f %8.4f\n", what.c_str(), stats.count, stats.mean, stats.p95,
                     stats.max);
    };
    const std::string grid = "8-bit grid (step " + std::to_string(result.gridStep) + ")";
    line("random 16-bit, against the 16-bit pass", result.random16);
    line(grid + ", against the 16-bit pass", result.grid16);
    line(grid + ", against the 8-bit pass", result.grid8);
    if (result.worst.empty())
        return;
    std::fprintf(out, "random colours that differ most (scanner RGB 0..65535):\n");
    for (const IccCheckResult::Worst &w : result.worst)
        std::fprintf(out, "  %5u %5u %5u   dE00 %.4f\n", w.input[0], w.input[1], w.input[2], w.delta);
}

// Builds the text piece by piece, so the braces opened in one statement are closed in a later one.
// With no worst colours, most_different is an empty array, where PrintIccCheck leaves its section
// out.
std::string IccCheckJson(const std::string &iccPath, const std::string &profilePath, const IccCheckResult &result) {
    std::string j = "{\"icc\": " + base::JsonString(iccPath) + ", \"profile\": " + base::JsonString(profilePath) +
                    ", \"space\": " + base::JsonString(colour::SpaceName(result.space)) +
                    ", \"grid_step\": " + std::to_string(result.gridStep) + ",\n";
    j += " \"dE00\": {\"random16\": " + DeltaStatsJson(result.random16) + ",\n          \"grid16\": " +
         DeltaStatsJson(result.grid16) + ",\n          \"grid8\": " + DeltaStatsJson(result.grid8) + "},\n";
    j += " \"most_different\": [";
    for (std::size_t i = 0; i < result.worst.size(); ++i) {
        const IccCheckResult::Worst &w = result.worst[i];
        j += std::string(i ? ", " : "") + "{\"input\": [" + std::to_string(w.input[0]) + ", " +
             std::to_string(w.input[1]) + ", " + std::to_string(w.input[2]) +
             "], \"dE00\": " + base::FormatNumber(w.delta, 6) + "}";
    }
    return j + "]}\n";
}

} // namespace tintara::compare
