// The cross-validated error of honest fits and of fits to measurements that
// cannot be a profile of the chart (the scan turned 180 degrees, the
// reference of another target), on the synthetic flatbed: the spread of
// both, from which the fit's refusal threshold is chosen.
//
//   tintara_fit_gate_spread
//
// Each line: the case, the cross-validated mean dE00 of the chosen fit
// through the 8-bit and the 16-bit pass, and in the 16-bit pass how many
// patches are off by more than the gate's limit when held out, and the
// worst of them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fit/FitGate.h"
#include "fit/Fitter.h"
#include "measure/SyntheticScanner.h"

using namespace tintara;

namespace {

void Run(const char *target, const char *what, const std::vector<measure::Patch> &patches, colour::Space space,
         double noise, std::int32_t terms) {
    fit::FitOptions options;
    options.space = space;
    options.terms = terms;
    fit::FitResult result;
    std::string error;
    if (!fit::Fit(patches, options, result, error)) {
        std::printf("%s %s: %s\n", target, what, error.c_str());
        return;
    }
    const fit::TermsTrial &t = result.trials[result.chosen];
    const fit::PassStats &cv = t.refinementKept ? t.crossValidated : t.baselineCrossValidated;
    const std::vector<double> &held = result.crossValidatedErrors.sixteen;
    const std::size_t off = std::size_t(std::count_if(
        held.begin(), held.end(), [](double e) { return e > fit::kPatchOffLimit; }));
    std::printf("%-6s %-22s %-9s noise %.3f  T=%-2d  cross-validated mean 8-bit %6.2f  16-bit %6.2f  "
                "off %3zu  worst %6.2f\n",
                target, what, colour::SpaceName(space), noise, result.profile.terms, cv.eight.mean,
                cv.sixteen.mean, off, *std::max_element(held.begin(), held.end()));
    std::fflush(stdout);
}

} // namespace

int main() {
    const measure::ScannerModel flatbed = measure::DefaultFlatbed();
    struct Target {
        const char *name;
        std::vector<measure::Patch> patches, other;
        std::int32_t terms;
    } targets[] = {
        {"cc24", measure::ColorChecker24(), measure::It8LikeTarget(24, 99), 0},
        {"it8", measure::It8LikeTarget(288, 3), measure::It8LikeTarget(288, 99), 20},
    };
    for (const Target &target : targets)
        for (colour::Space space : {colour::Space::Srgb, colour::Space::ProPhoto}) {
            for (double noise : {0.0, 0.002, 0.005, 0.01, 0.02}) {
                std::vector<measure::Patch> scanned = target.patches;
                measure::ScanPatches(flatbed, scanned, noise, 5);
                Run(target.name, "honest", scanned, space, noise, target.terms);
            }
            const double noise = 0.002;
            std::vector<measure::Patch> scanned = target.patches;
            measure::ScanPatches(flatbed, scanned, noise, 5);
            // Turned 180 degrees with the corners given upright: each cell
            // holds the colour of the cell opposite.
            std::vector<measure::Patch> turned = scanned;
            for (std::size_t i = 0; i < turned.size(); ++i)
                std::copy(scanned[scanned.size() - 1 - i].rgb, scanned[scanned.size() - 1 - i].rgb + 3,
                          turned[i].rgb);
            Run(target.name, "turned 180", turned, space, noise, target.terms);
            // Mirrored rows (a scan flipped left to right).
            const std::size_t row = target.patches.size() == 24 ? 6 : 22;
            std::vector<measure::Patch> mirrored = scanned;
            for (std::size_t i = 0; i + row <= mirrored.size(); i += row)
                for (std::size_t j = 0; j < row; ++j)
                    std::copy(scanned[i + row - 1 - j].rgb, scanned[i + row - 1 - j].rgb + 3, mirrored[i + j].rgb);
            Run(target.name, "mirrored", mirrored, space, noise, target.terms);
            // The reference of another target.
            std::vector<measure::Patch> wrong = scanned;
            for (std::size_t i = 0; i < wrong.size(); ++i)
                std::copy(target.other[i].lab, target.other[i].lab + 3, wrong[i].lab);
            Run(target.name, "another reference", wrong, space, noise, target.terms);
            if (target.patches.size() != 288)
                continue;
            // Another batch of the same target: the columns its makers
            // choose anew (13 to 19 of each row A to L) hold other colours.
            std::vector<measure::Patch> batch = scanned;
            for (std::size_t i = 0; i < 264; ++i)
                if (i % 22 >= 12 && i % 22 < 19)
                    std::copy(target.other[i].lab, target.other[i].lab + 3, batch[i].lab);
            Run(target.name, "another batch", batch, space, noise, target.terms);
            // The grey scale measured on the dark gap beside it.
            std::vector<measure::Patch> mislaid = scanned;
            for (measure::Patch &patch : mislaid)
                if (patch.name.rfind("GS", 0) == 0)
                    for (int c = 0; c < 3; ++c)
                        patch.rgb[c] = 0.04 + 0.002 * c;
            Run(target.name, "grey scale on the gap", mislaid, space, noise, target.terms);
        }
    return 0;
}
