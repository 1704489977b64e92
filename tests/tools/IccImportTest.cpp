// tintara fit --from-icc as users run it: a profile exported as ICC comes
// back as a profile that corrects as the first did, and ICC profiles made
// by Argyll's colprof from the bundled sample are followed as the gate
// asks, or refused saying where the fit departs. Every figure is measured
// here again on colours of its own, through the engine's passes.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ToolTestSupport.h"
#include "profile/compare/EngineColours.h"

namespace {

using namespace tooltest;

bool OnPath(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

struct Mean {
    double mean = 0, max = 0;
};

Mean Summary(const std::vector<double> &deltas) {
    Mean m;
    for (double d : deltas) {
        m.mean += d;
        m.max = std::max(m.max, d);
    }
    m.mean /= static_cast<double>(deltas.size());
    return m;
}

// The 8-bit grid of step 15 (0, 15, ..., 255): 4913 colours, off the
// import's own 9-step grid but for its corners.
std::vector<std::uint8_t> CheckGrid() { return tintara::compare::GridColours8(15); }

struct PassMeans {
    Mean eight, sixteen;
};

// dE00 between what two profiles make of the grid, through both passes.
PassMeans BetweenProfiles(const std::string &a, const std::string &b) {
    tintara::compare::ProfileEngine first, second;
    std::string error;
    EXPECT_TRUE(first.Load(a, error)) << error;
    EXPECT_TRUE(second.Load(b, error)) << error;
    const tintara::colour::SpaceConverter converter(tintara::colour::Space::Srgb);
    const std::vector<std::uint8_t> grid = CheckGrid();
    std::vector<std::uint8_t> a8 = grid, b8 = grid;
    std::vector<std::uint16_t> a16(grid.size()), b16;
    for (std::size_t i = 0; i < grid.size(); ++i)
        a16[i] = static_cast<std::uint16_t>(grid[i] * 257);
    b16 = a16;
    first.Pass8(a8);
    second.Pass8(b8);
    first.Pass16(a16);
    second.Pass16(b16);
    auto deltas = [](const std::vector<double> &x, const std::vector<double> &y) {
        std::vector<double> d;
        for (std::size_t i = 0; i < x.size(); i += 3) {
            const cmsCIELab p = {x[i], x[i + 1], x[i + 2]}, q = {y[i], y[i + 1], y[i + 2]};
            d.push_back(cmsCIE2000DeltaE(&p, &q, 1, 1, 1));
        }
        return d;
    };
    return {Summary(deltas(tintara::compare::LabOf8(converter, a8), tintara::compare::LabOf8(converter, b8))),
            Summary(deltas(tintara::compare::LabOf16(converter, a16), tintara::compare::LabOf16(converter, b16)))};
}

// dE00 between the ICC (Little CMS, relative colorimetric, its colour
// clipped into sRGB as the passes clamp) and the profile's 16-bit pass, on
// the grid.
Mean AgainstIcc(const std::string &iccPath, const std::string &profile) {
    cmsHPROFILE icc = cmsOpenProfileFromFile(iccPath.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    EXPECT_TRUE(icc && lab && srgb);
    cmsHTRANSFORM toLab = cmsCreateTransform(icc, TYPE_RGB_16, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM toSrgb = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                              cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM fromSrgb = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    const std::vector<std::uint8_t> grid = CheckGrid();
    std::vector<std::uint16_t> rgb(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i)
        rgb[i] = static_cast<std::uint16_t>(grid[i] * 257);
    const cmsUInt32Number count = static_cast<cmsUInt32Number>(grid.size() / 3);
    std::vector<double> iccLab(grid.size()), inSrgb(grid.size());
    cmsDoTransform(toLab, rgb.data(), iccLab.data(), count);
    cmsDoTransform(toSrgb, iccLab.data(), inSrgb.data(), count);
    for (double &v : inSrgb)
        v = std::clamp(v, 0.0, 1.0);
    cmsDoTransform(fromSrgb, inSrgb.data(), iccLab.data(), count);
    cmsDeleteTransform(toLab);
    cmsDeleteTransform(toSrgb);
    cmsDeleteTransform(fromSrgb);
    cmsCloseProfile(icc);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);

    tintara::compare::ProfileEngine engine;
    std::string error;
    EXPECT_TRUE(engine.Load(profile, error)) << error;
    engine.Pass16(rgb);
    const tintara::colour::SpaceConverter converter(tintara::colour::Space::Srgb);
    const std::vector<double> corrected = tintara::compare::LabOf16(converter, rgb);
    std::vector<double> deltas;
    for (std::size_t i = 0; i < corrected.size(); i += 3) {
        const cmsCIELab p = {iccLab[i], iccLab[i + 1], iccLab[i + 2]},
                        q = {corrected[i], corrected[i + 1], corrected[i + 2]};
        deltas.push_back(cmsCIE2000DeltaE(&p, &q, 1, 1, 1));
    }
    return Summary(deltas);
}

// The description and the MD5 profile ID of an ICC, read by Little CMS.
void DescriptionAndId(const std::string &path, std::string &description, std::string &id) {
    cmsHPROFILE icc = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(icc, nullptr);
    char text[512] = {};
    cmsGetProfileInfoASCII(icc, cmsInfoDescription, "en", "US", text, sizeof text);
    description = text;
    ASSERT_TRUE(cmsMD5computeID(icc));
    cmsUInt8Number bytes[16];
    cmsGetHeaderProfileID(icc, bytes);
    cmsCloseProfile(icc);
    static const char digits[] = "0123456789abcdef";
    id.clear();
    for (cmsUInt8Number b : bytes)
        id += std::string(1, digits[b >> 4]) + digits[b & 15];
}

// The number after label in text, or -1.
double NumberAfter(const std::string &text, const std::string &label) {
    const std::size_t at = text.find(label);
    return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + label.size(), nullptr);
}

// The round trip: an INI exported as ICC (v4 and v2, the engine's 16-bit
// pass sampled into a cLUT), imported again. The import follows the first
// profile within 0.25 mean and 1.5 max dE00 in both passes on the check grid
// (measured: 0.09 to 0.15 mean).
struct RoundTrip {
    const char *name;
    const char *profile;
    std::vector<std::string> exportArgs;
};

class IccRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(IccRoundTrip, ImportFollowsTheExportedProfileThroughBothPasses) {
    const RoundTrip &c = GetParam();
    ScratchDir dir;
    const std::string icc = dir.Path("exported.icc"), back = dir.Path("back.ini");
    std::vector<std::string> exportArgs = {"icc", "-o", icc};
    exportArgs.insert(exportArgs.end(), c.exportArgs.begin(), c.exportArgs.end());
    exportArgs.push_back(ExampleProfile(c.profile));
    RunResult exported = RunTool(exportArgs);
    ASSERT_EQ(exported.status, 0) << exported.err;
    // Eleven terms: what cross-validation chooses for example.ini's ICC, in
    // a second rather than fifteen.
    RunResult imported = RunTool({"fit", "--from-icc", icc, "--terms", "11", "--threads", "2", "-o", back});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const PassMeans between = BetweenProfiles(ExampleProfile(c.profile), back);
    EXPECT_LE(between.eight.mean, 0.25);
    EXPECT_LE(between.sixteen.mean, 0.25);
    EXPECT_LE(between.eight.max, 1.5);
    EXPECT_LE(between.sixteen.max, 1.5);
    std::printf("%s: round trip mean %.3f/%.3f, max %.2f/%.2f dE00 (8/16-bit)\n", c.name, between.eight.mean,
                between.sixteen.mean, between.eight.max, between.sixteen.max);

    // Where it came from, in the profile's comments.
    std::string description, id;
    DescriptionAndId(icc, description, id);
    const std::string text = ReadFileBytes(back);
    EXPECT_NE(text.find("; Sampled from " + icc + " (\"" + description + "\"), ICC "), std::string::npos) << text;
    EXPECT_NE(text.find(", profile ID " + id + "\n"), std::string::npos) << text;
    // And how closely it follows, as the report said.
    EXPECT_NE(text.find("; dE00 from the ICC (mean p95 max), 20000 random colours: 8-bit "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, IccRoundTrip,
                         ::testing::Values(RoundTrip{"version4", "example.ini", {}},
                                           RoundTrip{"version2", "example.ini", {"--version", "2"}}),
                         [](const ::testing::TestParamInfo<RoundTrip> &param) { return param.param.name; });

// A copy of the sample's measurements made by fit --save-measurements, as
// colprof takes them: NAME.ti3 in the scratch folder.
void SampleMeasurements(const ScratchDir &dir, const std::string &name) {
    const std::string samples = ExampleProfile("samples/");
    RunResult fit = RunTool({"fit", "-q", "--chart", "it8", "--reference", samples + "it8-reference.txt", "--corners",
                             "107.63,105.13,683.62,109.15,681.11,468.2,105.13,464.18", "--terms", "4", "--folds", "2", "--save-measurements",
                             dir.Path(name + ".ti3"), "-o", dir.Path("unused.ini"), samples + "it8-scan.tif"});
    ASSERT_EQ(fit.status, 0) << fit.err;
}

RunResult Colprof(const ScratchDir &dir, const std::vector<std::string> &options, const std::string &name) {
    std::string command = "cd '" + dir.Path("") + "' && colprof";
    for (const std::string &option : options)
        command += " " + option;
    RunResult run;
    std::FILE *pipe = popen((command + " " + name + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// colprof's shaper/matrix profile of the sample: followed within the 0.5
// mean dE00 (16-bit pass) a profile in its place must keep, by the report
// and by the measurement here.
TEST(IccImport, FollowsColprofsShaperMatrixProfile) {
    if (!OnPath("colprof"))
        GTEST_SKIP() << "Argyll's colprof is not installed (Debian: argyll)";
    ScratchDir dir;
    SampleMeasurements(dir, "matrix");
    RunResult made = Colprof(dir, {"-qm", "-as"}, "matrix");
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string icc = dir.Path("matrix.icc"), profile = dir.Path("matrix.ini");
    // 35 terms: what cross-validation chooses for it.
    RunResult imported = RunTool({"fit", "--from-icc", icc, "--terms", "35", "--threads", "2", "--report",
                                  dir.Path("report.json"), "-o", profile});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("matrix/TRC, profile ID "), std::string::npos) << imported.out;
    const std::string json = ReadFileBytes(dir.Path("report.json"));
    const std::size_t cube = json.find("\"cube\": {");
    ASSERT_NE(cube, std::string::npos) << json;
    const double reported = NumberAfter(json.substr(cube), "\"16bit\": {\"mean\": ");
    const Mean measured = AgainstIcc(icc, profile);
    EXPECT_GT(reported, 0.0) << imported.out;
    EXPECT_LE(reported, 0.5) << imported.out;
    EXPECT_LE(measured.mean, 0.5);
    std::printf("colprof -qm -as: %.3f mean dE00 reported, %.3f mean, %.2f max measured (16-bit pass)\n",
                reported, measured.mean, measured.max);
}

// colprof's cLUT profile of the sample bends the cube beyond its
// measurements more than the model follows: refused, saying how far and
// where; --force writes it, with the figures in its comments.
TEST(IccImport, RefusesToFollowColprofsClutProfileBadly) {
    if (!OnPath("colprof"))
        GTEST_SKIP() << "Argyll's colprof is not installed (Debian: argyll)";
    ScratchDir dir;
    SampleMeasurements(dir, "table");
    RunResult made = Colprof(dir, {"-ql", "-ax"}, "table");
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string icc = dir.Path("table.icc"), profile = dir.Path("table.ini");
    RunResult refused = RunTool({"fit", "-q", "--from-icc", icc, "--terms", "35", "--threads", "2", "-o", profile});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("no profile written: the profile follows the ICC profile badly: mean "),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find(" dE00 at RGB "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force writes the profile anyway"), std::string::npos) << refused.err;
    EXPECT_FALSE(FileExists(profile));

    RunResult forced = RunTool({"fit", "-q", "--force", "--from-icc", icc, "--terms", "35", "--threads", "2", "-o",
                                profile});
    ASSERT_EQ(forced.status, 0) << forced.err;
    const std::string text = ReadFileBytes(profile);
    EXPECT_NE(text.find("A2B0, profile ID "), std::string::npos) << text;
    EXPECT_NE(text.find("WARNING: written with --force, though it is no profile of this target: the profile "
                        "follows the ICC profile badly"),
              std::string::npos)
        << text;
    // The gate's judgement is borne out on colours of the test's own.
    const Mean measured = AgainstIcc(icc, profile);
    EXPECT_GT(measured.mean, 1.0);
    std::printf("colprof -ql -ax: %.3f mean, %.2f max dE00 measured (16-bit)\n", measured.mean, measured.max);
}

} // namespace
