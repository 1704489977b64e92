// Ordinary mistakes a user makes with the program: each is refused with a
// message that says what is wrong, a nonzero exit, and no output written.
#include <gtest/gtest.h>

#include <functional>

#include "ToolTestSupport.h"
#include "measure/Measurements.h"
#include "measure/SyntheticScanner.h"

namespace {

using namespace tooltest;

struct Mistake {
    const char *name;
    // Writes the case's input files into the scratch folder.
    std::function<void(const ScratchDir &)> setup;
    // The program's arguments; "@" at the start of one is replaced by the
    // scratch folder, "%" by the examples folder.
    std::vector<std::string> args;
    int status;
    const char *message;
    // The files the scratch folder holds afterwards (what setup wrote: no
    // output, no temporary).
    std::vector<std::string> filesAfter;
};

std::string Expand(const std::string &arg, const ScratchDir &dir) {
    if (!arg.empty() && arg[0] == '@')
        return dir.Path(arg.substr(1));
    if (!arg.empty() && arg[0] == '%')
        return ExampleProfile(arg.substr(1));
    return arg;
}

void WriteSmallPng(const ScratchDir &dir) { WritePngDirect(dir.Path("in.png"), RandomImage(4, 3, 8, 3, 7), {}); }

// cc.ti3: a scanned ColorChecker, enough for a fit of a few terms.
void WriteMeasurements(const ScratchDir &dir) {
    std::vector<tintara::measure::Patch> patches = tintara::measure::ColorChecker24();
    tintara::measure::ScanPatches(tintara::measure::DefaultFlatbed(), patches, 0.001, 2);
    std::string error;
    ASSERT_TRUE(tintara::measure::WriteTi3(dir.Path("cc.ti3"), patches, error)) << error;
}

void WriteMeasurementsAndProfile(const ScratchDir &dir) {
    WriteMeasurements(dir);
    WriteFileBytes(dir.Path("cc.ini"), ReadFileBytes(ExampleProfile("example.ini")));
}

void PrintTo(const Mistake &c, std::ostream *os) { *os << c.name; }

class MistakenInvocation : public ::testing::TestWithParam<Mistake> {};

TEST_P(MistakenInvocation, RefusedWithWhatIsWrong) {
    const Mistake &c = GetParam();
    ScratchDir dir;
    if (c.setup)
        c.setup(dir);
    std::vector<std::string> args;
    for (const std::string &arg : c.args)
        args.push_back(Expand(arg, dir));
    RunResult run = RunTool(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(dir.Files(), c.filesAfter);
}

const Mistake kMistakes[] = {
    // Profiles that are not profiles, or have errors.
    {"missing_profile", WriteSmallPng, {"correct", "-p", "@none.ini", "-o", "@out.png", "@in.png"}, 1,
     "none.ini", {"in.png"}},

    // Outputs and messages.

    // Fitting.
    {"fit_over_existing_profile", WriteMeasurementsAndProfile, {"fit", "-q", "--terms", "4", "@cc.ti3"}, 1,
     "cc.ini: exists; nothing was fitted (give --force to replace it)", {"cc.ini", "cc.ti3"}},
    {"fit_into_missing_folder", WriteMeasurements, {"fit", "--terms", "4", "-o", "@nodir/p.ini", "@cc.ti3"}, 1,
     "nodir/p.ini", {"cc.ti3"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MistakenInvocation, ::testing::ValuesIn(kMistakes),
                         [](const ::testing::TestParamInfo<Mistake> &param) { return param.param.name; });

} // namespace
