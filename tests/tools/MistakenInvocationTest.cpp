// Ordinary mistakes a user makes with the program: each is refused with a
// message that says what is wrong, a nonzero exit, and no output written.
#include <gtest/gtest.h>

#include "CommandRow.h"

#include <algorithm>
#include <functional>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lcms2.h>

#include "ToolTestSupport.h"
#include "measure/Measurements.h"
#include "measure/SyntheticScanner.h"

namespace {

using namespace tooltest;

// Drives the program through a table of wrong command lines and checks how each is turned down. A
// row gives a setup function that fills a fresh scratch folder, the arguments, and the expected
// status, message and remaining files; one parameterised test runs them all. Rows are filled in by
// position, so the order of the members matters, and only the last two, which have defaults, may
// be left out. Separate tests at the end cover lint, profiles applied despite errors, and repeated
// warnings.
struct Mistake {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    // Writes the case's input files into the scratch folder.
    std::function<void(const ScratchDir &)> setup;
    // The program's arguments; "@" at the start of one is replaced by the
    // scratch folder, "%" by the examples folder.
    std::vector<std::string> args;
    // The exact exit status: 2 in the rows that would send image data to a terminal, 1 in the
    // others.
    int status;
    // A part of what must appear on standard error, not the whole text. Paths in it are cut short
    // because the scratch folder's own path is not known in advance.
    const char *message;
    // The files the scratch folder holds afterwards (what setup wrote: no
    // output, no temporary).
    std::vector<std::string> filesAfter;
    // A scratch file fed to standard input, if any.
    const char *stdinName = nullptr;
    // Standard output is a terminal; nothing may reach it.
    bool stdoutIsTerminal = false;
};

// An ICC profile of the class and colour space given, built by Little CMS
// (a grey one of its own, the others sRGB's or a CMYK header with sRGB's
// tags): what --from-icc is given by mistake.
void WriteIccOf(const ScratchDir &dir, const char *name, cmsProfileClassSignature profileClass,
                cmsColorSpaceSignature data) {
    cmsHPROFILE profile = nullptr;
    if (data == cmsSigGrayData) {
        cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.2);
        profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
        cmsFreeToneCurve(gamma);
    } else {
        profile = cmsCreate_sRGBProfile();
        cmsSetColorSpace(profile, data);
    }
    cmsSetDeviceClass(profile, profileClass);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, &bytes[0], &size);
    cmsCloseProfile(profile);
    WriteFileBytes(dir.Path(name), bytes);
}

// damaged.icc: the fuzz corpus's RGB profile whose tables give NaN, made an
// input profile (its class at bytes 12 to 15), so that the colours are
// what is wrong with it.
void WriteDamagedInputIcc(const ScratchDir &dir) {
    std::string bytes = ReadFileBytes(TINTARA_ICC_SEEDS_DIR "/damaged-gives-nan-lab.icc");
    ASSERT_GT(bytes.size(), 16u);
    bytes.replace(12, 4, "scnr");
    WriteFileBytes(dir.Path("damaged.icc"), bytes);
}

// Only the first character is looked at, and it is dropped: "@out.png" becomes out.png in the
// scratch folder, "%example.ini" the file in the examples folder, and "-p" stays as it is. A row
// therefore cannot pass an argument that really begins with either sign. The test for an empty
// argument comes before its first character is read.
std::string Expand(const std::string &arg, const ScratchDir &dir) {
    if (!arg.empty() && arg[0] == '@')
        return dir.Path(arg.substr(1));
    if (!arg.empty() && arg[0] == '%')
        return ExampleProfile(arg.substr(1));
    return arg;
}

// A valid image, so that the refusal in a row comes from the profile, the output or the options
// and not from the input.
void WriteSmallPng(const ScratchDir &dir) { WritePngDirect(dir.Path("in.png"), RandomImage(4, 3, 8, 3, 7), {}); }

// cc.ti3: a scanned ColorChecker, enough for a fit of a few terms.
void WriteMeasurements(const ScratchDir &dir) {
    std::vector<tintara::measure::Patch> patches = tintara::measure::ColorChecker24();
    tintara::measure::ScanPatches(tintara::measure::DefaultFlatbed(), patches, 0.001, 2);
    std::string error;
    // A failed ASSERT leaves only this helper, not the test that called it: the case would still
    // run the program, without its measurements.
    ASSERT_TRUE(tintara::measure::WriteTi3(dir.Path("cc.ti3"), patches, error)) << error;
}

// wrong.ti3: the scanned ColorChecker's device RGB beside the reference
// colours of another target.
void WriteMismatchedMeasurements(const ScratchDir &dir) {
    std::vector<tintara::measure::Patch> patches = tintara::measure::ColorChecker24();
    tintara::measure::ScanPatches(tintara::measure::DefaultFlatbed(), patches, 0.001, 2);
    // The loop below takes one reference colour for each ColorChecker patch, so this target needs
    // at least as many patches, 24.
    const std::vector<tintara::measure::Patch> other = tintara::measure::It8LikeTarget(24, 99);
    // Only the Lab values are exchanged. The device RGB stays that of the scanned chart, so the
    // file is well formed and just its colours disagree.
    for (std::size_t i = 0; i < patches.size(); ++i)
        std::copy(other[i].lab, other[i].lab + 3, patches[i].lab);
    std::string error;
    ASSERT_TRUE(tintara::measure::WriteTi3(dir.Path("wrong.ti3"), patches, error)) << error;
}

// A scanned IT8-like target of 288 patches.
std::vector<tintara::measure::Patch> ScannedIt8() {
    std::vector<tintara::measure::Patch> patches = tintara::measure::It8LikeTarget(288, 3);
    tintara::measure::ScanPatches(tintara::measure::DefaultFlatbed(), patches, 0.002, 5);
    return patches;
}

void WritePatches(const ScratchDir &dir, const char *name, const std::vector<tintara::measure::Patch> &patches) {
    std::string error;
    ASSERT_TRUE(tintara::measure::WriteTi3(dir.Path(name), patches, error)) << error;
}

// batch.ti3: the reference of another batch, whose makers chose columns
// 13 to 16 of rows A to L anew.
void WriteOtherBatchMeasurements(const ScratchDir &dir) {
    std::vector<tintara::measure::Patch> patches = ScannedIt8();
    const std::vector<tintara::measure::Patch> other = tintara::measure::It8LikeTarget(288, 99);
    for (std::size_t i = 0; i < 264; ++i)
        if (i % 22 >= 12 && i % 22 < 16)
            std::copy(other[i].lab, other[i].lab + 3, patches[i].lab);
    WritePatches(dir, "batch.ti3", patches);
}

// grey.ti3: the grey scale measured on the dark gap beside it.
void WriteMislaidGreyScale(const ScratchDir &dir) {
    std::vector<tintara::measure::Patch> patches = ScannedIt8();
    for (tintara::measure::Patch &patch : patches)
        if (patch.name.rfind("GS", 0) == 0)
            for (int c = 0; c < 3; ++c)
                patch.rgb[c] = 0.04 + 0.002 * c;
    WritePatches(dir, "grey.ti3", patches);
}

// Without -o, fit derives the name of its output from the measurements, cc.ti3 giving cc.ini. A
// profile is put there first so that the run meets an existing file.
void WriteMeasurementsAndProfile(const ScratchDir &dir) {
    WriteMeasurements(dir);
    WriteFileBytes(dir.Path("cc.ini"), ReadFileBytes(ExampleProfile("example.ini")));
}

void WriteMismatchedMeasurementsAndProfile(const ScratchDir &dir) {
    WriteMismatchedMeasurements(dir);
    WriteFileBytes(dir.Path("cc.ini"), ReadFileBytes(ExampleProfile("example.ini")));
}

// cc.ini a link to a profile that is not there (any more).
void WriteMeasurementsAndDanglingLink(const ScratchDir &dir) {
    WriteMeasurements(dir);
    ASSERT_EQ(symlink(dir.Path("gone.ini").c_str(), dir.Path("cc.ini").c_str()), 0);
}

// The example profile with one typo, as NAME in the scratch folder.
std::string WriteTypo(const ScratchDir &dir, const std::string &name, const std::string &from, const std::string &to) {
    std::string text = ReadFileBytes(ExampleProfile("example.ini"));
    // Only the first match is replaced, so the text searched for must not occur earlier in the
    // example profile. If it is not found, the test is marked as failed and the file is written
    // without the typo.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    WriteFileBytes(dir.Path(name), text);
    return dir.Path(name);
}

// The three typos seen in profiles edited by hand, each one error.
void WriteDecimalComma(const ScratchDir &dir) { WriteTypo(dir, "comma.ini", "T5=1.08", "T5=0,0306"); }
// The section is still in the file but under a name that is not looked up, so the error has no
// line of its own to point at and is given at 1:1.
void WriteMisspeltSection(const ScratchDir &dir) { WriteTypo(dir, "coefbb.ini", "[CoefB]", "[CoefBB]"); }
// T7 no longer exists under its name, so the list ends after T0 to T6, N = 7, although later
// entries are still in the file.
void WriteLeadingZero(const ScratchDir &dir) { WriteTypo(dir, "t07.ini", "T7=", "T07="); }

// A row has room for one setup function, so cases that need two files combine them here.
void WriteTypoAndPng(const ScratchDir &dir) {
    WriteSmallPng(dir);
    WriteDecimalComma(dir);
}

void WriteTwoPngs(const ScratchDir &dir) {
    WriteSmallPng(dir);
    WritePngDirect(dir.Path("b.png"), RandomImage(4, 3, 8, 3, 8), {});
}

// profiles/: a folder of profiles, named where one profile belongs.
void WriteProfileFolder(const ScratchDir &dir) {
    WriteSmallPng(dir);
    ASSERT_EQ(mkdir(dir.Path("profiles").c_str(), 0755), 0);
}

// The length is given because the string contains null bytes; without it the text would end after
// the first two. The 17 bytes reach as far as "T0=1", so the file does hold a [Matrix] heading and
// must be refused as binary all the same.
void WriteBinary(const ScratchDir &dir) { WriteFileBytes(dir.Path("blob.bin"), std::string("\x01\x02\0\0[Matrix]\0T0=1\n", 17)); }
// Readable text with a key and a value but no section, so it gets past the check for binary data
// and is refused for lacking [Matrix].
void WriteNotes(const ScratchDir &dir) { WriteFileBytes(dir.Path("notes.txt"), "Scanner settings\nexposure=+1\n"); }

// done.png: a scan that tintara has corrected (in place) already.
void WriteCorrectedPng(const ScratchDir &dir) {
    WritePngDirect(dir.Path("done.png"), RandomImage(4, 3, 8, 3, 7), {});
    ASSERT_EQ(RunTool({"correct", "-q", "-p", ExampleProfile("example.ini"), "--in-place", dir.Path("done.png")})
                  .status,
              0);
}

// GoogleTest finds this function through the namespace of Mistake, so it has to stay beside the
// type. Without it a failure would show the parameter as raw bytes.
void PrintTo(const Mistake &c, std::ostream *os) { *os << c.name; }

class MistakenInvocation : public ::testing::TestWithParam<Mistake> {};

TEST_P(MistakenInvocation, RefusedWithWhatIsWrong) {
    const Mistake &c = GetParam();
    std::string why;
    if (c.stdoutIsTerminal && !PseudoTerminalAvailable(why))
        GTEST_SKIP() << why;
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
    {"cgats_as_profile", WriteSmallPng, {"correct", "-p", "%samples/it8-reference.txt", "-o", "@out.png", "@in.png"},
     1, "it8-reference.txt: not a profile: it looks like a CGATS measurement file", {"in.png"}},
    {"image_as_profile", WriteSmallPng, {"correct", "-p", "@in.png", "-o", "@out.png", "@in.png"}, 1,
     "in.png: not a profile: it looks like a PNG image", {"in.png"}},
    {"image_as_profile_errors_accepted", WriteSmallPng,
     {"correct", "--accept-profile-errors", "-p", "@in.png", "-o", "@out.png", "@in.png"}, 1,
     "in.png: not a profile: it looks like a PNG image", {"in.png"}},
    {"tiff_as_profile_for_icc", nullptr, {"icc", "-o", "@x.icc", "%samples/it8-scan.tif"}, 1,
     "it8-scan.tif: not a profile: it looks like a TIFF image", {}},
    {"tiff_compared", nullptr, {"compare", "%example.ini", "%samples/it8-scan.tif"}, 1,
     "it8-scan.tif: not a profile: it looks like a TIFF image", {}},
    {"binary_as_profile", WriteBinary, {"icc", "--accept-profile-errors", "-o", "@x.icc", "@blob.bin"}, 1,
     "blob.bin: not a profile: it looks like binary data", {"blob.bin"}},
    {"text_without_sections_as_profile", WriteNotes, {"info", "@notes.txt"}, 1,
     "notes.txt: not a profile: no [Matrix] section", {"notes.txt"}},
    {"decimal_comma_correct", WriteTypoAndPng, {"correct", "-p", "@comma.ini", "-o", "@out.png", "@in.png"}, 1,
     "comma.ini:9:1: T5='0,0306' reads as 0 and ends the [Matrix] list: N = 5, T = 1 (red alone)",
     {"comma.ini", "in.png"}},
    {"decimal_comma_compare", WriteDecimalComma, {"compare", "%example.ini", "@comma.ini"}, 1,
     "comma.ini:9:1: T5='0,0306' reads as 0", {"comma.ini"}},
    {"misspelt_section_icc", WriteMisspeltSection, {"icc", "-o", "@x.icc", "@coefbb.ini"}, 1,
     "coefbb.ini:1:1: the profile has no [CoefB] section", {"coefbb.ini"}},
    {"misspelt_section_info", WriteMisspeltSection, {"info", "@coefbb.ini"}, 1,
     "coefbb.ini:1:1: the profile has no [CoefB] section", {"coefbb.ini"}},
    {"leading_zero_info", WriteLeadingZero, {"info", "@t07.ini"}, 1,
     "t07.ini:3:1: T7 is missing and ends the [Matrix] list: N = 7", {"t07.ini"}},
    {"leading_zero_correct_hint", WriteLeadingZero, {"correct", "-p", "@t07.ini", "-o", "@out.png", "@in.png"}, 1,
     " for all of them; --accept-profile-errors applies the profile anyway)", {"t07.ini"}},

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
    // An output's name says what it holds, and a codec option the output's
    // format does not take is refused rather than left without effect.
    {"output_of_no_format", WriteSmallPng, {"correct", "-q", "-p", "%example.ini", "-o", "@x.webp", "@in.png"}, 1,
     "x.webp: no format is written as .webp; name the output x.tif, x.png, x.ppm or x.jpg", {"in.png"}},
    {"format_against_the_name", WriteSmallPng,
     {"correct", "-q", "-p", "%example.ini", "--format", "png", "-o", "@y.tif", "@in.png"}, 1,
     "y.tif: the name says TIFF, but PNG was asked for; name the output y.png, or ask for TIFF", {"in.png"}},
    {"format_against_an_unknown_name", WriteSmallPng,
     {"correct", "-q", "-p", "%example.ini", "--format", "jpeg", "-o", "@y.webp", "@in.png"}, 1,
     "y.webp: no format is written as .webp; name the output y.jpg\n", {"in.png"}},
    {"format_against_the_input_replaced", WriteSmallPng,
     {"correct", "-q", "-p", "%example.ini", "--in-place", "--format", "tiff", "@in.png"}, 1,
     "in.png: the name says PNG, but TIFF was asked for; name the output in.tif, or ask for PNG", {"in.png"}},
    {"level_for_jpeg", WriteSmallPng, {"correct", "-q", "-p", "%example.ini", "--level", "3", "-o", "@x.jpg", "@in.png"},
     1, "x.jpg: JPEG takes no compression level: it is for TIFF or PNG output; give no --level", {"in.png"}},
    {"level_for_pnm", WriteSmallPng, {"correct", "-q", "-p", "%example.ini", "--level", "3", "-o", "@x.ppm", "@in.png"},
     1, "x.ppm: PNM takes no compression level: it is for TIFF or PNG output; give no --level", {"in.png"}},
    {"level_for_lzw", WriteSmallPng,
     {"correct", "-q", "-p", "%example.ini", "--compression", "lzw", "--level", "3", "-o", "@x.tif", "@in.png"}, 1,
     "x.tif: a level applies to deflate and zstd compression only; give --compression deflate or zstd, or no --level",
     {"in.png"}},
    {"quality_for_tiff", WriteSmallPng,
     {"correct", "-q", "-p", "%example.ini", "--quality", "80", "-o", "@x.tif", "@in.png"}, 1,
     "x.tif: TIFF takes no quality: it is for JPEG output; give no --quality", {"in.png"}},
    {"quality_for_png_from_the_input", WriteSmallPng,
     {"correct", "-q", "-p", "%example.ini", "--quality", "80", "-o", "@x", "@in.png"}, 1,
     "x: PNG takes no quality: it is for JPEG output; give no --quality", {"in.png"}},
    {"compression_for_png", WriteSmallPng,
     {"correct", "-q", "-p", "%example.ini", "--compression", "zstd", "-o", "@x.png", "@in.png"}, 1,
     "x.png: PNG has no choice of compression: it is for TIFF output; give no --compression", {"in.png"}},
    {"predictor_for_jpeg", WriteSmallPng,
     {"correct", "-q", "-p", "%example.ini", "--predictor", "none", "-o", "@x.jpg", "@in.png"}, 1,
     "x.jpg: JPEG takes no predictor: it is for TIFF output; give no --predictor", {"in.png"}},
    {"plot_folder_missing", nullptr, {"info", "--plot", "@nodir/p.png", "%example.ini"}, 1,
     "/nodir does not exist", {}},

    // Files given in each other's places, and commands that are not there.
    {"profile_as_scan", nullptr, {"correct", "-q", "-p", "%example.ini", "%example.ini"}, 1,
     "example.ini: a profile, not a scan; give it with --profile, and the scans after it", {}},
    {"profile_as_measurements", nullptr, {"fit", "-q", "-o", "@fit.ini", "%example.ini"}, 1,
     "example.ini: a profile, not a CGATS file of measurements", {}},
    {"profile_as_measurements_to_verify", nullptr, {"verify", "%example.ini", "%example.ini"}, 1,
     "example.ini: a profile, not a CGATS file of measurements", {}},
    {"one_output_file_for_two_inputs", WriteTwoPngs,
     {"correct", "-q", "-p", "%example.ini", "-o", "@x.png", "@in.png", "@b.png"}, 2,
     "x.png: one output file cannot take 2 inputs; give a folder with -o, or one input", {"b.png", "in.png"}},
    {"folder_as_profile", WriteProfileFolder, {"correct", "-q", "-p", "@profiles", "-o", "@x.png", "@in.png"}, 1,
     "profiles: is a folder, not a profile", {"in.png", "profiles"}},
    {"folder_as_profile_info", WriteProfileFolder, {"info", "@profiles"}, 1, "profiles: is a folder, not a profile",
     {"in.png", "profiles"}},
    {"help_of_no_command", nullptr, {"help", "bogus"}, 2,
     "tintara: there is no command 'bogus'; the commands are correct, info, lint, icc, compare, fit, verify", {}},
    {"no_command", nullptr, {"bogus", "x.tif"}, 2, "tintara: there is no command 'bogus'; the commands are ", {}},

    // Fitting.
    {"fit_over_existing_profile", WriteMeasurementsAndProfile, {"fit", "-q", "--terms", "4", "@cc.ti3"}, 1,
     "cc.ini: exists; nothing was fitted (give --replace to replace it)", {"cc.ini", "cc.ti3"}},
    // --force writes a fit that fails the checks; it replaces nothing.
    {"fit_forced_over_existing_profile", WriteMeasurementsAndProfile,
     {"fit", "-q", "--force", "--terms", "4", "@cc.ti3"}, 1,
     "cc.ini: exists; nothing was fitted (give --replace to replace it)", {"cc.ini", "cc.ti3"}},
    // --replace replaces a profile only with one that passes the checks.
    {"fit_replacing_with_a_failing_fit", WriteMismatchedMeasurementsAndProfile,
     {"fit", "-q", "--replace", "--terms", "4", "-o", "@cc.ini", "@wrong.ti3"}, 1,
     "no profile written: the cross-validated mean dE00 is", {"cc.ini", "wrong.ti3"}},
    {"fit_over_dangling_link", WriteMeasurementsAndDanglingLink, {"fit", "-q", "--terms", "4", "@cc.ti3"}, 1,
     "cc.ini: exists; nothing was fitted (give --replace to replace it)", {"cc.ini", "cc.ti3"}},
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
      "--corners", "681.11,468.2,105.13,464.18,107.63,105.13,683.62,109.15", "-o", "@fit.ini", "%samples/it8-scan.tif"},
     1, "no profile written: the cross-validated mean dE00 is", {}},
    {"fit_reference_of_another_chart", nullptr,
     {"fit", "-q", "--terms", "4", "--chart", "colorchecker24", "--reference", "%samples/it8-reference.txt",
      "--corners", "107.63,105.13,683.62,109.15,681.11,468.2,105.13,464.18", "-o", "@fit.ini", "%samples/it8-scan.tif"},
     1, "264 of the reference's 288 patches (92 %) were matched to no cell of the chart", {}},
    // Correcting twice.
    {"corrected_twice", WriteCorrectedPng, {"correct", "-q", "-p", "%example.ini", "--in-place", "@done.png"}, 1,
     "done.png: already corrected (by tintara", {"done.png"}},
    {"fit_measurements_of_another_target", WriteMismatchedMeasurements,
     {"fit", "-q", "--terms", "4", "-o", "@fit.ini", "@wrong.ti3"}, 1,
     "the device RGB does not belong to the reference colours; the reference colours do not match the "
     "measurements: ",
     {"wrong.ti3"}},
    {"fit_measurements_of_another_target_hint", WriteMismatchedMeasurements,
     {"fit", "-q", "--terms", "4", "-o", "@fit.ini", "@wrong.ti3"}, 1,
     "); check that the measurements and the reference colours are of the same target and match by patch name; "
     "--force writes the profile anyway\n",
     {"wrong.ti3"}},
    // Wrong in part, with a cross-validated mean under 10: another batch's
    // reference (the makers' columns differ), a grey scale measured on the gap.
    {"fit_reference_of_another_batch", WriteOtherBatchMeasurements,
     {"fit", "-q", "--terms", "10", "--folds", "3", "-o", "@fit.ini", "@batch.ti3"}, 1,
     "no profile written: the reference colours do not match the measurements: ",
     {"batch.ti3"}},
    {"fit_grey_scale_on_the_gap", WriteMislaidGreyScale,
     {"fit", "-q", "--terms", "10", "--folds", "3", "-o", "@fit.ini", "@grey.ti3"}, 1,
     "no profile written: the reference colours do not match the measurements: ", {"grey.ti3"}},
    // An ICC profile that does not say what a scanner's RGB means.
    {"fit_from_display_icc",
     [](const ScratchDir &dir) { WriteIccOf(dir, "display.icc", cmsSigDisplayClass, cmsSigRgbData); },
     {"fit", "-q", "--from-icc", "@display.icc"}, 1,
     "display.icc: a display profile of RGB data; only an RGB input profile says what a scanner's RGB means; "
     "give the scanner's RGB input profile (--from-icc), or fit the measurements of a target scanned with it\n",
     {"display.icc"}},
    {"fit_from_output_icc",
     [](const ScratchDir &dir) { WriteIccOf(dir, "printer.icc", cmsSigOutputClass, cmsSigCmykData); },
     {"fit", "-q", "--from-icc", "@printer.icc"}, 1,
     "printer.icc: an output (printer) profile of CMYK data; only an RGB input profile", {"printer.icc"}},
    {"fit_from_cmyk_input_icc",
     [](const ScratchDir &dir) { WriteIccOf(dir, "cmyk.icc", cmsSigInputClass, cmsSigCmykData); },
     {"fit", "-q", "--from-icc", "@cmyk.icc"}, 1, "cmyk.icc: an input profile of CMYK data; only an RGB input",
     {"cmyk.icc"}},
    {"fit_from_grey_icc", [](const ScratchDir &dir) { WriteIccOf(dir, "grey.icc", cmsSigInputClass, cmsSigGrayData); },
     {"fit", "-q", "--from-icc", "@grey.icc"}, 1, "grey.icc: an input profile of grey data; only an RGB input",
     {"grey.icc"}},
    {"fit_from_text_as_icc", WriteMeasurements, {"fit", "-q", "--from-icc", "@cc.ti3"}, 1,
     "cc.ti3: not an ICC profile that can be read\n", {"cc.ti3"}},
    {"fit_from_damaged_icc", WriteDamagedInputIcc, {"fit", "-q", "--from-icc", "@damaged.icc"}, 1,
     "damaged.icc: the ICC profile gives no colour (not a finite CIELAB) for RGB ", {"damaged.icc"}},
    {"fit_from_icc_and_measurements", WriteMeasurements, {"fit", "-q", "--from-icc", "@cc.ti3", "@cc.ti3"}, 2,
     "--from-icc samples an ICC profile in place of measurements", {"cc.ti3"}},
    {"fit_from_icc_with_reference", WriteMeasurements,
     {"fit", "-q", "--from-icc", "@cc.ti3", "--reference", "@cc.ti3"}, 2,
     "--reference, --corners, --mirrored, --diagnostic, --save-measurements and --rgb-scale do not go with "
     "--from-icc",
     {"cc.ti3"}},
};

// The row's name ends the full test name, as in
// Cases/MistakenInvocation.RefusedWithWhatIsWrong/missing_profile, so a single case can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, MistakenInvocation, ::testing::ValuesIn(kMistakes),
                         [](const ::testing::TestParamInfo<Mistake> &param) { return param.param.name; });

// lint on a file that is no profile: one error saying what it is, not a
// warning for each of its lines.
TEST(ProfileCheck, LintSaysANonProfileIsNotOne) {
    const std::string reference = ExampleProfile("samples/it8-reference.txt");
    RunResult run = RunTool({"lint", reference});
    EXPECT_EQ(run.status, 1);
    // The whole of standard output is compared, so a single further warning would fail the test.
    // Lint reports there, whereas the refusals in the table are looked for on standard error.
    EXPECT_EQ(run.out, reference + ": error: not a profile: it looks like a CGATS measurement file\n"
                                   "  hint: name the profile (an INI file with a [Matrix] section), not the image or "
                                   "the measurements\n");
}

// With --accept-profile-errors the profile is applied as the library
// applies it: the exported pass's bytes, the error said once as a warning.
TEST(ProfileCheck, AcceptedErrorsGiveTheExportedPass) {
    ScratchDir dir;
    // The comma cuts the matrix to five entries, one term, so the result differs from what the
    // intact example profile describes.
    const std::string profile = WriteTypo(dir, "comma.ini", "T5=1.08", "T5=0,0306");
    Image image = RandomImage(9, 7, 8, 3, 3);
    WritePnmDirect(dir.Path("in.ppm"), image);
    RunResult run = RunTool({"correct", "-q", "--accept-profile-errors", "-p", profile, "-o", dir.Path("out.ppm"),
                             dir.Path("in.ppm")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The same finding that is an error in the table's comma.ini rows is given here as a warning,
    // and -q does not silence it.
    EXPECT_NE(run.err.find("warning: " + profile + ":9:1: T5='0,0306' reads as 0"), std::string::npos) << run.err;
    Image result;
    std::string error;
    ASSERT_TRUE(tintara::imageio::ReadImage(dir.Path("out.ppm"), result, error)) << error;
    // The expected pixels are computed in this process by the exported pass from the same faulty
    // profile, and must match exactly.
    EXPECT_EQ(result.pixels, ExportedPass(image, profile, false));
}

// Moves on by one character after each match, so overlapping matches count too: "aa" occurs twice
// in "aaa".
std::size_t Occurrences(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(ProfileCheck, AWarningIsSaidOnceForAllInputs) {
    ScratchDir dir;
    const std::string profile = dir.Path("extra.ini");
    // A surplus section leaves the rest of the profile valid, so it gives a warning and the run
    // still succeeds.
    WriteFileBytes(profile, ReadFileBytes(ExampleProfile("example.ini")) + "\n[Extra]\nNote=1\n");
    WritePnmDirect(dir.Path("a.ppm"), RandomImage(5, 4, 8, 3, 1));
    WritePnmDirect(dir.Path("b.ppm"), RandomImage(5, 4, 8, 3, 2));
    RunResult run = RunTool({"correct", "-q", "-p", profile, dir.Path("a.ppm"), dir.Path("b.ppm")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Two inputs share the profile, so a warning repeated for each would give 2. The count goes by
    // the path and not by the message, so any second warning about this profile would fail it as
    // well.
    EXPECT_EQ(Occurrences(run.err, "warning: " + profile + ":"), 1u) << run.err;
    EXPECT_NE(run.err.find("section [Extra] is never read by the engine"), std::string::npos) << run.err;
}

TEST(ProfileCheck, LintSaysAFolderIsOne) {
    ScratchDir dir;
    WriteProfileFolder(dir);
    RunResult run = RunTool({"lint", dir.Path("profiles")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, dir.Path("profiles") + ": error: is a folder, not a profile\n"
                                              "  hint: name the profile (an INI file) in it\n");
}

// Bare tintara is a mistake too: a few lines on standard error, not the
// whole help on standard output.
TEST(Usage, NoCommandGivesAShortUsage) {
    RunResult run = RunTool({});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Every command of the program's rows, in their order.
    std::string names;
    for (const tintara::cli::CommandRow *row : tintara::cli::Commands())
        names += (names.empty() ? "" : ", ") + std::string(row->name);
    EXPECT_EQ(names.rfind("correct, info, lint, icc, compare, fit, verify", 0), 0u) << names;
    EXPECT_EQ(run.err, "usage: tintara COMMAND [options]\n"
                       "commands: " + names + "\n"
                       "tintara --help lists them with their options; tintara help COMMAND, one of them\n");
    // The whole help is there when asked for.
    RunResult help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: tintara correct --profile FILE"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
}

// Whether the process has a handler of its own for SIGINT (Linux's
// /proc/PID/status, SigCgt: a hexadecimal mask, bit 1 for signal 2).
bool CatchesInterrupt(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1u;
    return false;
}

// Runs the program on args with a pipe for its standard input and its
// standard error into errPath, interrupts it (Ctrl-C) once it has a handler
// in place and ready() holds, and returns its wait status; -1 when it ended
// before.
int InterruptedRun(const std::vector<std::string> &args, const std::string &errPath,
                   const std::function<bool()> &ready) {
    int input[2];
    if (pipe(input) != 0)
        return -1;
    std::vector<std::string> words = {TINTARA_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || dup2(input[0], 0) < 0 || dup2(err, 2) < 0)
            _exit(127);
        close(input[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(input[0]);
    // The signal is sent once the handler is in place, whatever the machine's speed.
    int raw = 0;
    bool ended = false;
    while (!(CatchesInterrupt(child) && ready()) && !ended) {
        ended = waitpid(child, &raw, WNOHANG) == child;
        usleep(1000);
    }
    if (!ended) {
        kill(child, SIGINT);
        waitpid(child, &raw, 0);
    }
    close(input[1]);
    return ended ? -1 : raw;
}

// Ctrl-C while the program waits for its input: one line saying so, the
// program ended by the signal, nothing left behind.
TEST(Usage, InterruptSaysSoInOneLine) {
    ScratchDir dir;
    const std::string errPath = dir.Path("err");
    const int raw =
        InterruptedRun({"correct", "-p", ExampleProfile("example.ini"), "-o", dir.Path("out.png"), "-"},
                       errPath, [] { return true; });
    ASSERT_NE(raw, -1) << ReadFileBytes(errPath);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT) << raw;
    EXPECT_EQ(ReadFileBytes(errPath), "tintara: interrupted\n");
    std::vector<std::string> left = dir.Files();
    EXPECT_EQ(left, std::vector<std::string>{"err"});
}

// Ctrl-C in the middle of many files (the second input waits on standard
// input): the outputs finished stay, the line says how to go on, and going
// on that way passes over them.
TEST(Usage, InterruptAmongManyFilesSaysHowToGoOn) {
    ScratchDir dir, outDir;
    const std::string errPath = dir.Path("err");
    WritePnmDirect(dir.Path("a.ppm"), RandomImage(10, 10, 8, 3, 1));
    const std::string profile = ExampleProfile("example.ini"), out = outDir.Path(""),
                      done = outDir.Path("a.ppm");
    const int raw = InterruptedRun({"correct", "-p", profile, "-o", out, dir.Path("a.ppm"), "-"}, errPath,
                                   // Once the first output is there and the
                                   // second input, waiting, has been named.
                                   [&] {
                                       return FileExists(done) &&
                                              ReadFileBytes(errPath).find("[2/2]") != std::string::npos;
                                   });
    ASSERT_NE(raw, -1) << ReadFileBytes(errPath);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT) << raw;
    const std::string err = ReadFileBytes(errPath);
    const std::string line = "tintara: interrupted; the outputs finished are kept (run again with "
                             "--skip-existing to go on from there)\n";
    ASSERT_GE(err.size(), line.size()) << err;
    EXPECT_EQ(err.substr(err.size() - line.size()), line) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err; // [1/2], [2/2] and the line
    std::vector<std::string> left = outDir.Files();
    EXPECT_EQ(left, std::vector<std::string>{"a.ppm"});
    RunResult again =
        RunTool({"correct", "-q", "--skip-existing", "-p", profile, "-o", out, dir.Path("a.ppm")});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("0 corrected, 0 failed, 1 passed over"), std::string::npos) << again.err;
}

} // namespace
