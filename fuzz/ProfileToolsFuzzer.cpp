// The profile tools on arbitrary profiles: what `tintara info` reports,
// the ICC profile `tintara icc` writes and measures, and `tintara compare`
// against the example profile. The first byte chooses the ICC version (2
// or 4), the engine (reflective or positive), the colour space and a small
// colour table (2 to 7 points a side, to keep thousands of inputs a
// second); the rest is the profile. Whatever the bytes:
// - info reads the profile as activation does: a refusal has a reason, the
//   terms are a third of the entries, the matrix holds them, a model of the
//   terms has a name and a term name for each, and at most ten curve
//   points a channel are used, with the two ends added;
// - the export refuses with a message exactly when the engine does not take
//   the profile, and what it writes Little CMS opens as an RGB input
//   profile to XYZ of the version asked for; checked against the engine as
//   `tintara icc --check` does, it gives finite, ordered differences;
// - the comparison refuses with a message or measures exactly the colours
//   it was asked for, with finite, ordered differences.
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CheckedStats.h"
#include "CheckedTrace.h"
#include "FuzzInputFile.h"
#include "profile/compare/IccCheck.h"
#include "profile/compare/ProfileCompare.h"
#include "profile/icc/IccExport.h"
#include "EngineFace.h"
#include "profile/info/ProfileInfo.h"

#ifndef TINTARA_FUZZ_EXAMPLE_PROFILE
#error define TINTARA_FUZZ_EXAMPLE_PROFILE as the path of examples/example.ini
#endif

namespace {

[[noreturn]] void Fail(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

constexpr tintara::colour::Space kSpaces[] = {tintara::colour::Space::Srgb, tintara::colour::Space::AdobeRgb,
                                              tintara::colour::Space::ProPhoto};
constexpr std::size_t kRandomColours = 64;
constexpr unsigned kGridStep = 85; // 4 x 4 x 4
constexpr std::size_t kGridColours = 4 * 4 * 4;

void CheckInfo(const tintara::info::ProfileInfo &info) {
    if (info.refused && info.reason.empty())
        Fail("info refuses a profile without a reason");
    if (!info.opens)
        return;
    if (info.terms != info.entries / 3 || info.matrix.size() != std::size_t(info.entries))
        Fail("info's terms or matrix do not follow its entries");
    if (!info.refused && info.terms > 0) {
        const char *model = tintara::ModelName(info.terms);
        if (!model || !*model)
            Fail("a profile taken with terms that have no model", std::to_string(info.terms));
        if (tintara::TermNames(info.terms).size() != std::size_t(info.terms))
            Fail("a model without a name for each term", std::to_string(info.terms));
    }
    for (const tintara::info::CurveInfo &curve : info.curves) {
        if (curve.used < 0 || curve.used > 10 || (curve.used > 0 && curve.used > curve.count))
            Fail("info uses curve points the profile does not give");
        if (curve.used > 0 && curve.points.size() != std::size_t(curve.used) + 2)
            Fail("a curve without its points and the two ends");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tintara::fuzz::SilenceTrace();
    if (size < 1)
        return 0;
    const std::string path = tintara::fuzz::WriteInputFile(data + 1, size - 1);
    const tintara::info::ProfileInfo info = tintara::info::ExamineProfile(path);
    CheckInfo(info);
    std::FILE *sink = std::fopen("/dev/null", "w");
    if (sink) {
        tintara::info::PrintProfileInfo(sink, path, info, "");
        std::fclose(sink);
    }

    tintara::icc::ExportSettings settings;
    settings.version = (data[0] & 1) ? 2 : 4;
    settings.positive = (data[0] >> 1) & 1;
    settings.space = kSpaces[(data[0] >> 2) % 3];
    settings.clutPoints = 2 + (data[0] >> 4) % 6;
    std::vector<std::uint8_t> icc;
    std::string error;
    if (!tintara::icc::ExportIcc(path, settings, icc, error)) {
        if (error.empty())
            Fail("the export refused without a message");
        if (info.opens && !info.refused)
            Fail("the export refused a profile the engine takes", error);
    } else {
        if (!info.opens || info.refused)
            Fail("the export wrote a profile the engine refuses", info.reason);
        cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
        if (!profile)
            Fail("Little CMS does not open the exported profile");
        const bool fits = cmsGetDeviceClass(profile) == cmsSigInputClass && cmsGetColorSpace(profile) == cmsSigRgbData &&
                          cmsGetPCS(profile) == cmsSigXYZData &&
                          unsigned(cmsGetProfileVersion(profile)) == settings.version;
        cmsCloseProfile(profile);
        if (!fits)
            Fail("the exported profile is no RGB input profile to XYZ of the version asked for");
        // Measured as `tintara icc --check` measures it, on a few colours.
        tintara::compare::IccCheckSettings check;
        check.space = tintara::colour::SpaceName(settings.space);
        check.randomColours = kRandomColours;
        check.gridStep = kGridStep;
        tintara::compare::IccCheckResult measured;
        if (!tintara::compare::CheckIccBytes(icc, "fuzz.icc", path, check, measured, error)) {
            if (error.empty())
                Fail("the export's check refused without a message");
        } else if (!tintara::fuzz::SaneDeltaStats(measured.random16, kRandomColours) ||
                   !tintara::fuzz::SaneDeltaStats(measured.grid16, kGridColours) ||
                   !tintara::fuzz::SaneDeltaStats(measured.grid8, kGridColours)) {
            Fail("the export's differences are not finite, ordered numbers");
        }
    }

    tintara::compare::CompareSettings compare;
    compare.randomColours = kRandomColours;
    compare.gridStep = kGridStep;
    compare.worst = 3;
    tintara::compare::Comparison result;
    error.clear();
    if (!tintara::compare::CompareProfiles(path, TINTARA_FUZZ_EXAMPLE_PROFILE, compare, result, error)) {
        if (error.empty())
            Fail("the comparison refused without a message");
        return 0;
    }
    if (!tintara::fuzz::SaneDeltaStats(result.stats, kRandomColours + kGridColours))
        Fail("the comparison's differences are not finite, ordered numbers");
    if (result.worst.size() > compare.worst)
        Fail("the comparison lists more of the worst colours than asked for");
    return 0;
}
