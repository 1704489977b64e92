// The ICC profiles the tintara program reads, on arbitrary bytes: the file
// given with `--icc` (read whole and checked with Little CMS) and the one
// `tintara icc --check` compares with the example profile, here on a small
// grid. Whatever the bytes, a refusal carries a message, an accepted file
// is the input unchanged, and a check gives finite differences over the
// colours it was asked for.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CheckedStats.h"
#include "CheckedTrace.h"
#include "FuzzInputFile.h"
#include "imageio/EmbeddedIcc.h"
#include "profile/compare/IccCheck.h"

#ifndef TINTARA_FUZZ_EXAMPLE_PROFILE
#error define TINTARA_FUZZ_EXAMPLE_PROFILE as the path of examples/example.ini
#endif

namespace {

namespace compare = tintara::compare;

[[noreturn]] void Fail(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

// A few hundred colours: enough to go through every stage of a profile,
// few enough for thousands of inputs a second.
constexpr std::size_t kRandomColours = 64;
constexpr unsigned kGridStep = 85; // 0, 85, 170, 255 on each channel

void CheckStats(const compare::DeltaStats &stats, std::size_t count, const char *what) {
    if (stats.count != count)
        Fail("the check measured another number of colours", what);
    if (!tintara::fuzz::SaneDeltaStats(stats, count))
        Fail("the check's differences are not finite, ordered numbers", what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The check loads the example profile into an engine, which traces.
    tintara::fuzz::SilenceTrace();
    const std::string path = tintara::fuzz::WriteInputFile(data, size);
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!tintara::imageio::ReadEmbeddedIcc(path, bytes, error)) {
        if (error.empty())
            Fail("the ICC profile refused without a message");
    } else {
        if (bytes != std::vector<std::uint8_t>(data, data + size))
            Fail("the ICC profile read is not the file");
        (void)tintara::imageio::IsInputDeviceProfile(bytes);
    }

    compare::IccCheckSettings settings;
    settings.randomColours = kRandomColours;
    settings.gridStep = kGridStep;
    compare::IccCheckResult result;
    error.clear();
    const std::vector<std::uint8_t> input(data, data + size);
    if (!compare::CheckIccBytes(input, "fuzz.icc", TINTARA_FUZZ_EXAMPLE_PROFILE, settings, result, error)) {
        if (error.empty())
            Fail("the ICC check refused without a message");
        return 0;
    }
    const std::size_t gridSide = 255 / kGridStep + 1;
    CheckStats(result.random16, kRandomColours, "random colours");
    CheckStats(result.grid16, gridSide * gridSide * gridSide, "the grid, 16 bits");
    CheckStats(result.grid8, gridSide * gridSide * gridSide, "the grid, 8 bits");
    return 0;
}
