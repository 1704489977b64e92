// Held-out colour error of the fit on synthetic scanner data: a large
// IT8-like target through the synthetic flatbed, a random 288 patches to
// train on and the rest held out, as with the real flatbed data the fit was
// designed on. Prints the baseline and the refined fit at T = 20 and with
// the term count chosen by cross-validation, through both passes, and the
// time each fit took.
//
//   tintara_fit_heldout [PATCHES [TRAIN [NOISE [SPACE [SPLIT [DEPTH]]]]]]
//       (default 2871 288 0.002 prophoto 0 both; DEPTH as tintara fit's --depth)
//
// SPLIT other than 0 draws another noise and another train/held-out split of
// the same target, to check that a change gains on more than one split.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "base/ErrorStats.h"
#include "fit/ExactPipeline.h"
#include "fit/Fitter.h"
#include "measure/SyntheticScanner.h"

using namespace tintara;

namespace {

void PrintRow(const char *label, const fit::FittedProfile &profile, const std::vector<measure::Patch> &held,
              const colour::SpaceConverter &converter, double seconds) {
    fit::ExactPipeline pipeline;
    pipeline.Load(profile);
    fit::PassErrors errors = pipeline.Errors(held, converter);
    base::ErrorStats e8 = base::Summarise(errors.eight), e16 = base::Summarise(errors.sixteen);
    std::printf("%-22s T=%-3d  8-bit %5.3f %5.3f %5.3f %5.2f   16-bit %5.3f %5.3f %5.3f %5.2f", label,
                profile.terms, e8.mean, e8.median, e8.p95, e8.max, e16.mean, e16.median, e16.p95, e16.max);
    if (seconds >= 0)
        std::printf("   %.2f s", seconds);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv) {
    unsigned count = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 2871;
    std::size_t trainCount = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 288;
    double noise = argc > 3 ? std::atof(argv[3]) : 0.002;
    colour::Space space = colour::Space::ProPhoto;
    if (argc > 4 && !colour::ParseSpace(argv[4], space)) {
        std::fprintf(stderr, "unknown space %s (%s)\n", argv[4], colour::SpaceNames());
        return 2;
    }

    fit::Depth depth = fit::Depth::Both;
    if (argc > 6) {
        const std::string name = argv[6];
        if (name == "8")
            depth = fit::Depth::Eight;
        else if (name == "16")
            depth = fit::Depth::Sixteen;
        else if (name != "both") {
            std::fprintf(stderr, "depth is 8, 16 or both, not %s\n", argv[6]);
            return 2;
        }
    }
    const unsigned split = argc > 5 ? static_cast<unsigned>(std::atoi(argv[5])) : 0;
    std::vector<measure::Patch> all = measure::It8LikeTarget(count, 7);
    measure::ScanPatches(measure::DefaultFlatbed(), all, noise, 11 + 1000 * split);
    std::vector<std::size_t> order(all.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::mt19937 random(5 + split);
    for (std::size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[random() % i]);
    std::vector<measure::Patch> train, held;
    for (std::size_t i = 0; i < order.size(); ++i)
        (i < trainCount ? train : held).push_back(all[order[i]]);

    colour::SpaceConverter converter(space);
    std::printf("%zu patches: %zu to train, %zu held out; noise %g; %s; split %u; depth %s\n", all.size(),
                train.size(), held.size(), noise, colour::SpaceName(space), split,
                depth == fit::Depth::Both ? "both" : depth == fit::Depth::Eight ? "8" : "16");
    std::printf("held-out dE00:                  mean median  p95   max            mean median  p95   max\n");
    for (std::int32_t terms : {20, 0}) {
        fit::FitOptions options;
        options.space = space;
        options.terms = terms;
        options.depth = depth;
        fit::FitResult result;
        std::string error;
        auto start = std::chrono::steady_clock::now();
        if (!fit::Fit(train, options, result, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        PrintRow(terms == 0 ? "baseline (auto T)" : "baseline", result.baseline, held, converter, -1);
        PrintRow(terms == 0 ? "refined, --terms auto" : "refined", result.profile, held, converter, seconds);
    }
    return 0;
}
