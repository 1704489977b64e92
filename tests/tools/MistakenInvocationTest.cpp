// Ordinary mistakes a user makes with the program: each is refused with a
// message that says what is wrong, a nonzero exit, and no output written.
#include <gtest/gtest.h>

#include <algorithm>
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
    // A scratch file fed to standard input, if any.
    const char *stdinName = nullptr;
    // Standard output is a terminal; nothing may reach it.
    bool stdoutIsTerminal = false;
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

// wrong.ti3: the scanned ColorChecker's device RGB beside the reference
// colours of another target.
void WriteMismatchedMeasurements(const ScratchDir &dir) {
    std::vector<tintara::measure::Patch> patches = tintara::measure::ColorChecker24();
    tintara::measure::ScanPatches(tintara::measure::DefaultFlatbed(), patches, 0.001, 2);
    const std::vector<tintara::measure::Patch> other = tintara::measure::It8LikeTarget(24, 99);
    for (std::size_t i = 0; i < patches.size(); ++i)
        std::copy(other[i].lab, other[i].lab + 3, patches[i].lab);
    std::string error;
    ASSERT_TRUE(tintara::measure::WriteTi3(dir.Path("wrong.ti3"), patches, error)) << error;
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
    const std::string stdinFile = c.stdinName ? dir.Path(c.stdinName) : std::string();
    RunResult run = c.stdoutIsTerminal ? RunToolOnTerminal(args, stdinFile) : RunTool(args, stdinFile);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.stdoutIsTerminal) {
        EXPECT_EQ(run.out, "");
    }
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(dir.Files(), c.filesAfter);
}

const Mistake kMistakes[] = {
    // Profiles that are not profiles, or have errors.
    {"missing_profile", WriteSmallPng, {"correct", "-p", "@none.ini", "-o", "@out.png", "@in.png"}, 1,
     "none.ini", {"in.png"}},
    // An image read as a profile has no matrix and would come out black.
    {"image_as_profile", WriteSmallPng, {"correct", "-p", "@in.png", "-o", "@out.png", "@in.png"}, 2,
     "in.png: an image, not a profile; -p PROFILE names the profile, the images follow it", {"in.png"}},
    {"image_as_profile_for_icc", WriteSmallPng, {"icc", "-o", "@out.icc", "@in.png"}, 2,
     "in.png: an image, not a profile", {"in.png"}},

    // Outputs and messages.
    {"image_data_to_a_terminal", WriteSmallPng, {"correct", "-q", "-p", "%example.ini", "-o", "-", "@in.png"}, 2,
     "refusing to write image data to a terminal; give -o FILE or redirect", {"in.png"}, nullptr, true},
    {"image_data_to_a_terminal_in_any_format", WriteSmallPng,
     {"correct", "-q", "-p", "%example.ini", "--format", "pnm", "-o", "-", "@in.png"}, 2,
     "refusing to write image data to a terminal; give -o FILE or redirect", {"in.png"}, nullptr, true},
    // Standard input is corrected to standard output unless -o says otherwise.
    {"standard_input_to_a_terminal", WriteSmallPng, {"correct", "-p", "%example.ini", "-"}, 2,
     "refusing to write image data to a terminal; give -o FILE or redirect", {"in.png"}, "in.png", true},
    {"output_folder_missing", WriteSmallPng, {"correct", "-p", "%example.ini", "-o", "@nodir/x.tif", "@in.png"},
     1, "/nodir does not exist", {"in.png"}},
    {"output_folder_is_a_file", WriteSmallPng, {"correct", "-p", "%example.ini", "-o", "@in.png/x.tif", "@in.png"},
     1, "/in.png is not a folder", {"in.png"}},
    {"plot_folder_missing", nullptr, {"info", "--plot", "@nodir/p.png", "%example.ini"}, 1,
     "/nodir does not exist", {}},

    // Fitting.
    {"fit_over_existing_profile", WriteMeasurementsAndProfile, {"fit", "-q", "--terms", "4", "@cc.ti3"}, 1,
     "cc.ini: exists; nothing was fitted (give --force to replace it)", {"cc.ini", "cc.ti3"}},
    {"fit_into_missing_folder", WriteMeasurements, {"fit", "--terms", "4", "-o", "@nodir/p.ini", "@cc.ti3"}, 1,
     "nodir/p.ini", {"cc.ti3"}},
    {"corners_count_with_blanks", nullptr,
     {"fit", "-q", "--chart", "it8", "--reference", "%samples/it8-reference.txt", "--corners",
      "20, 20, 400, 20, 400, 300, 20", "-o", "@fit.ini", "%samples/it8-scan.tif"},
     1, "eight numbers x0,y0,x1,y1,x2,y2,x3,y3 are needed (top left, top right, bottom right, bottom left), 7 given",
     {}},
    {"corners_not_a_number", nullptr,
     {"fit", "-q", "--chart", "it8", "--reference", "%samples/it8-reference.txt", "--corners",
      "20, 20, 400, 20, 400, 300, 20, y3", "-o", "@fit.ini", "%samples/it8-scan.tif"},
     1, "\"y3\" is not a finite number", {}},
    {"scan_without_chart", nullptr,
     {"fit", "-q", "-o", "@fit.ini", "%samples/it8-reference.txt", "%samples/it8-scan.tif"}, 1,
     "it8-scan.tif: an image, not a CGATS file of measurements; --chart LAYOUT --reference REF SCAN measures a scan",
     {}},
    // Results that cannot be a profile of the target: refused, no profile.
    {"fit_scan_turned_round", nullptr,
     {"fit", "-q", "--terms", "7", "--folds", "3", "--chart", "it8", "--reference", "%samples/it8-reference.txt",
      "--corners", "548,332,20,332,20,20,548,20", "-o", "@fit.ini", "%samples/it8-scan.tif"},
     1, "no profile written: the cross-validated mean dE00 is", {}},
    {"fit_reference_of_another_chart", nullptr,
     {"fit", "-q", "--terms", "4", "--chart", "colorchecker24", "--reference", "%samples/it8-reference.txt",
      "--corners", "20,20,548,20,548,332,20,332", "-o", "@fit.ini", "%samples/it8-scan.tif"},
     1, "264 of the reference's 288 patches (92 %) were matched to no cell of the chart", {}},
    {"fit_measurements_of_another_target", WriteMismatchedMeasurements,
     {"fit", "-q", "--terms", "4", "-o", "@fit.ini", "@wrong.ti3"}, 1,
     "the device RGB does not belong to the reference colours; check that the measurements and the reference "
     "colours are of the same target",
     {"wrong.ti3"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MistakenInvocation, ::testing::ValuesIn(kMistakes),
                         [](const ::testing::TestParamInfo<Mistake> &param) { return param.param.name; });

} // namespace
