// tintara fit as users run it: measurements in, a profile that the engine
// loads and that records its colour space, a JSON report and a plot out;
// every refusal leaves no profile behind.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "ToolTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "measure/ChartRenderer.h"
#include "measure/Measurements.h"
#include "measure/SyntheticScanner.h"
#include "profile/info/ProfileInfo.h"
#include "trace/TraceSink.h"

namespace {

using namespace tooltest;
using tintara::measure::Patch;

// Examining a profile runs the engine, which traces; not wanted here.
void Discard(void *, const char *, std::size_t) {}
// QuietTrace hands over the address of this object, so it lives at namespace scope and stays valid
// for as long as a sink pointer may be in use. Discard ignores its context argument, which is why
// a null one will do.
const tintara::TraceSink kDiscard = {Discard, nullptr};
// Scope guard for one test body. The destructor also runs when a failed ASSERT returns early, so a
// silenced trace doesn't carry over into the next test. It sets the sink to null and doesn't put
// back an earlier one, so two guards must not be nested: the inner one would end the silence for
// the outer.
struct QuietTrace {
    QuietTrace() { tintara::SetTraceSink(&kDiscard); }
    ~QuietTrace() { tintara::SetTraceSink(nullptr); }
};

// Starts from the chart's patches and lets ScanPatches work on them in place, so what comes back
// is the chart as the default flatbed sees it. Callers that need the chart as it was before the
// scan call ColorChecker24 again.
std::vector<Patch> ScannedColorChecker() {
    std::vector<Patch> patches = tintara::measure::ColorChecker24();
    tintara::measure::ScanPatches(tintara::measure::DefaultFlatbed(), patches, 0.001, 2);
    return patches;
}

// The day in UTC, as fitted profiles record it.
std::string TodayUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm day{};
    gmtime_r(&now, &day);
    // A four-digit year, month and day with their dashes take 10 characters and the terminating
    // null one more, so 11 of the 16 bytes are used.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &day);
    return text;
}

// A profile's text with the day of its fit left out: two fits that midnight
// separates are the same fit.
std::string WithoutDay(const std::string &text) {
    // The words around the digits belong to the pattern, so a date elsewhere in the profile still
    // counts as a difference. They are put back by the replacement, and a text with no such phrase
    // comes back unchanged.
    return std::regex_replace(text, std::regex(" on [0-9]{4}-[0-9]{2}-[0-9]{2} to "), " on DAY to ");
}

// A failed write is recorded with EXPECT because the ASSERT macros can't be used in a function
// that returns a value. The path is returned even then, so the caller carries on and may fail
// again on the file.
std::string WriteMeasurements(const ScratchDir &dir, const std::string &name,
                              const std::vector<Patch> &patches) {
    std::string path = dir.Path(name), error;
    EXPECT_TRUE(tintara::measure::WriteTi3(path, patches, error)) << error;
    return path;
}

TEST(FitCommand, MeasurementsToProfileReportAndPlot) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::string measurements = WriteMeasurements(dir, "cc.ti3", ScannedColorChecker());
    const std::string profile = dir.Path("cc.ini");
    std::pair<std::string, std::string> runDays;
    runDays.first = TodayUtc();
    RunResult run = RunTool({"fit", "--terms", "7", "--space", "prophoto", "-o", profile, "--report",
                             dir.Path("r.json"), "--plot", dir.Path("p.png"), measurements});
    runDays.second = TodayUtc();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("worst patches"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("baseline, cross-validated"), std::string::npos) << run.out;

    tintara::info::ProfileInfo info = tintara::info::ExamineProfile(profile);
    EXPECT_TRUE(info.opens);
    EXPECT_FALSE(info.refused) << info.reason;
    EXPECT_EQ(info.space, "prophoto");
    EXPECT_EQ(info.terms, 7);
    const std::string text = ReadFileBytes(profile);
    // The tool's version and the day of the fit, in UTC: one of the days
    // the run began or ended on.
    const std::regex fitted("; Fitted by tintara " TINTARA_VERSION_TEXT " \\(tintara fit\\) on "
                            "([0-9]{4}-[0-9]{2}-[0-9]{2}) to 24 patches of ([^\\n]*)\n");
    // Group 1 is the day and group 2 the rest of the line after "patches of ", which has to be the
    // input path exactly as it was passed. The match holds iterators into text, so text must
    // outlive it and stay unmodified.
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, fitted)) << text;
    EXPECT_TRUE(found[1] == runDays.first || found[1] == runDays.second) << found[1];
    EXPECT_EQ(found[2], measurements);

    const std::string json = ReadFileBytes(dir.Path("r.json"));
    for (const char *key : {"\"trials\"", "\"cross_validated\"", "\"baseline_training\"", "\"worst_patches\"",
                            "\"8bit\"", "\"16bit\"", "\"written\""})
        EXPECT_NE(json.find(key), std::string::npos) << key;
    const std::string png = ReadFileBytes(dir.Path("p.png"));
    // A PNG file opens with an 8-byte signature. This is an ASSERT because substr throws when its
    // start lies beyond the end, as it would here for an empty file.
    ASSERT_GE(png.size(), 8u);
    // The first signature byte is not a letter, so the three letters are at offsets 1 to 3.
    EXPECT_EQ(png.substr(1, 3), "PNG");

    // The default profile name is beside the first input, where the profile
    // above already is: it is replaced only with --replace.
    RunResult kept = RunTool({"fit", "-q", "--terms", "4", measurements});
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.err.find("cc.ini: exists; nothing was fitted (give --replace to replace it)"), std::string::npos)
        << kept.err;
    // Comparing the whole content shows that the refused run neither replaced the profile nor
    // touched it on the way to the refusal.
    EXPECT_EQ(ReadFileBytes(profile), text);
    // Quiet means no report.
    RunResult silent =
        RunTool({"fit", "-q", "--replace", "--terms", "4", "--depth", "16", "--folds", "3", measurements});
    ASSERT_EQ(silent.status, 0) << silent.err;
    EXPECT_EQ(silent.out, "");
    EXPECT_TRUE(FileExists(dir.Path("cc.ini")));
    // The first fit had 7 terms, so reading 4 here proves that the file was really replaced and is
    // not the old one.
    EXPECT_EQ(tintara::info::ExamineProfile(dir.Path("cc.ini")).terms, 4);
    // The replacing run gave no --space. The result is srgb and not the prophoto of the profile it
    // replaced, so the default applies and nothing is carried over from the old file.
    EXPECT_EQ(tintara::info::ExamineProfile(dir.Path("cc.ini")).space, "srgb");
}

// The cases in the table share one directory and one output name, out.ini. That works because no
// case is expected to create it: a file left by one faulty case would also fail the cases after
// it, so the first failure is the one to look at.
TEST(FitCommand, RefusalsWriteNoProfile) {
    ScratchDir dir;
    const std::string measurements = WriteMeasurements(dir, "cc.ti3", ScannedColorChecker());
    // A shorter chart made by keeping the first 9 of the 24 patches. It is a well-formed
    // measurement file, so the refusal it provokes is about the number of patches and not about
    // the format.
    std::vector<Patch> few = ScannedColorChecker();
    few.resize(9);
    WriteMeasurements(dir, "few.ti3", few);
    // Device values with no reference colours, valid as CGATS but not enough for a fit on its own.
    WriteFileBytes(dir.Path("rgb-only.txt"),
                   "CGATS.17\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\n"
                   "SAMPLE_ID RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS 2\n"
                   "BEGIN_DATA\n1 10 20 30\n2 40 50 60\nEND_DATA\n");
    // The counterpart: reference colours with no device values. Its sample names are 7 and 8 while
    // the RGB file has 1 and 2, so when both files are given together no patch of one finds its
    // partner in the other.
    WriteFileBytes(dir.Path("lab-only.txt"),
                   "CGATS.17\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\n"
                   "SAMPLE_ID LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS 2\n"
                   "BEGIN_DATA\n7 50 1 2\n8 60 3 4\nEND_DATA\n");
    // The args follow "fit -o out.ini", and message has to occur somewhere in the error output.
    // Status 2 goes with command lines that are wrong in themselves, such as a depth of 12; status
    // 1 goes with requests that are well formed but fail on the data or the model. So --folds 1
    // gives 2, being outside 2 to 99, while --folds 30 gives 1, because there are only 24 patches
    // to divide.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *message;
    } cases[] = {
        {{"--terms", "20", measurements}, 1, "too few patches for 20 terms"},
        {{"--terms", "12", measurements}, 1, "no term list has 12 terms"},
        {{"--terms", "auto", dir.Path("few.ti3")}, 1, "too few patches for any model"},
        {{dir.Path("rgb-only.txt")}, 1, "rgb-only.txt"},
        {{dir.Path("rgb-only.txt"), dir.Path("lab-only.txt")}, 1, "has no reference"},
        {{dir.Path("missing.ti3")}, 1, "missing.ti3"},
        {{"--depth", "12", measurements}, 2, "--depth needs 8, 16 or both"},
        {{"--space", "cmyk", measurements}, 2, "unknown space 'cmyk'"},
        {{"--terms", "many", measurements}, 2, "--terms needs a term count or 'auto'"},
        {{"--folds", "1", measurements}, 2, "--folds needs a whole number from 2 to 99"},
        {{"--folds", "30", measurements}, 1, "no more folds than patches"},
        {{"-j", "0", measurements}, 2, "--threads needs a whole number from 1 to 1024"},
        {{"--threads", "many", measurements}, 2, "--threads needs a whole number from 1 to 1024"},
        {{"--chart", "it8", dir.Path("scan.tif")}, 2, "--chart needs the reference file"},
        // A reference measures a scan, and a measurement file is none.
        {{"--reference", measurements, measurements}, 1, "not a TIFF, PNG, JPEG or PNM image"},
        {{"--corners", "0,0,10,0,10,10,0,10", measurements}, 2, "go with --chart or --reference"},
        {{}, 2, "no measurements given"},
    };
    // An output named as an input is refused and the input left alone.
    const std::string before = ReadFileBytes(measurements);
    // The same path is passed twice, first as the value of the option and then as the input. The
    // bytes are compared after each run, so a tool that opened its output for writing before
    // noticing the clash would be caught by the emptied file.
    for (const char *option : {"-o", "--report", "--plot"}) {
        RunResult over = RunTool({"fit", "-q", "--terms", "4", option, measurements, measurements});
        EXPECT_EQ(over.status, 1) << option;
        EXPECT_NE(over.err.find("is an input of the fit; not overwritten"), std::string::npos) << over.err;
        EXPECT_EQ(ReadFileBytes(measurements), before) << option;
    }
    // The common arguments come first and the case's own are appended. The case with no arguments
    // therefore still has an output name and lacks just its measurements.
    for (const Case &c : cases) {
        std::vector<std::string> args = {"fit", "-o", dir.Path("out.ini")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = RunTool(args);
        EXPECT_EQ(run.status, c.status) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(FileExists(dir.Path("out.ini"))) << c.message;
    }
}

} // namespace

namespace {

// A ColorChecker scan that the card fills: 20-pixel patches with the card's
// black gaps between them, each the device RGB of its patch, 16 bits a
// sample.
Image RenderedColorChecker(const std::vector<Patch> &patches) {
    // The layout is looked up by the same name that the tests pass to --chart, so the picture
    // drawn here and the grid the tool lays over it share one definition. The order of the patches
    // given must be that of the layout, row by row.
    tintara::measure::ChartLayout layout;
    std::string error;
    EXPECT_TRUE(tintara::measure::ParseChartLayout("colorchecker24", layout, error)) << error;
    tintara::measure::ChartScene scene;
    scene.patch = 20;
    scene.surround = tintara::measure::ChartSurround::Fill;
    return tintara::measure::RenderChartScan(layout, patches, scene).image;
}

// A dark speck of 3 x 3 pixels in the middle of the patch at index (row by
// row) of such a scan.
void AddDust(Image &image, std::size_t index) {
    // The layout is parsed again so that the cell's position comes from the same source as the
    // drawing. The index is not checked and must be below the number of boxes, which is 24 for
    // this chart.
    tintara::measure::ChartLayout layout;
    std::string error;
    EXPECT_TRUE(tintara::measure::ParseChartLayout("colorchecker24", layout, error)) << error;
    // The box edges are fractions of the chart's width and height. Multiplying them by the image
    // size gives pixels because the chart fills the whole image; with a margin around it the speck
    // would land elsewhere. A box from 0.2 to 0.4 across an image 200 pixels wide has its middle
    // at 0.3, so cx is 60.
    const tintara::measure::ChartBox box = tintara::measure::LayoutBoxes(layout)[index];
    const auto cx = std::uint32_t((box.u0 + box.u1) / 2 * image.info.width);
    const auto cy = std::uint32_t((box.v0 + box.v1) / 2 * image.info.height);
    // The ranges run from two before the centre up to the centre itself, so cx = 60 gives columns
    // 58, 59 and 60. The arithmetic is unsigned and would wrap for a centre below 2, which the
    // middle of a 20-pixel patch never is. A pixel is three samples of two bytes, hence 6 bytes to
    // fill and the factors 2 and 3 in the offset; with both bytes of a sample equal, the byte
    // order makes no difference.
    for (std::uint32_t y = cy - 2; y < cy + 1; ++y)
        for (std::uint32_t x = cx - 2; x < cx + 1; ++x)
            std::memset(&image.pixels[2 * (static_cast<std::size_t>(y) * image.info.width + x) * 3], 8, 6);
}

// The corners of a scan that the field fills, as --corners takes them.
std::string WholeScan(const Image &image) {
    // Four x,y pairs going round from the top left by way of the top right and bottom right to the
    // bottom left. The far edges are the full width and height, not the last pixel: 400 by 300
    // gives "0,0,400,0,400,300,0,300". Tests compare this text character for character with what
    // the tool prints, so its form matters as well as its numbers.
    const std::string w = std::to_string(image.info.width), h = std::to_string(image.info.height);
    return "0,0," + w + ",0," + w + "," + h + ",0," + h;
}

// The image is drawn from the scanned patches, while the reference file is written from the chart
// before any scan. The scanner's RGB thus reaches the fit through the pixels, as it does for a
// user with a scan and a reference file.
TEST(FitCommand, ChartScanToProfile) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::vector<Patch> patches = ScannedColorChecker();
    const std::string reference = WriteMeasurements(dir, "reference.ti3", tintara::measure::ColorChecker24());
    WritePnmDirect(dir.Path("scan.ppm"), RenderedColorChecker(patches));
    RunResult run = RunTool({"fit", "-q", "--terms", "7", "--chart", "colorchecker24", "--reference",
                             reference, "--save-measurements", dir.Path("read.ti3"), "-o",
                             dir.Path("chart.ini"), dir.Path("scan.ppm")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tintara::info::ExamineProfile(dir.Path("chart.ini")).terms, 7);

    EXPECT_TRUE(FileExists(dir.Path("read.ti3")));

    // A dust speck in the middle of B03 (row 2, column 3) is named.
    Image dusty = RenderedColorChecker(patches);
    // The index counts from 0 along rows of six: 8 = 1 * 6 + 2, which is the second row and the
    // third column.
    AddDust(dusty, 8);
    WritePnmDirect(dir.Path("dusty.ppm"), dusty);
    RunResult dust =
        RunTool({"fit", "--terms", "7", "--chart", "colorchecker24", "--reference", reference, "-o",
                 dir.Path("dusty.ini"), "--report", dir.Path("dusty.json"), dir.Path("dusty.ppm")});
    // One flagged patch of 24 is about 4 %, below the 20 % at which a fit is refused, so the
    // profile is written and the speck is merely reported.
    ASSERT_EQ(dust.status, 0) << dust.err;
    // The searched text runs from the heading across the line break to the name, so B03 has to be
    // the first patch listed and not just be mentioned somewhere.
    EXPECT_NE(dust.out.find("patches with a high spread in the scan:\n  B03"), std::string::npos) << dust.out;
    EXPECT_NE(ReadFileBytes(dir.Path("dusty.json")).find("{\"name\": \"B03\", \"reason\": "),
              std::string::npos);

    // A grid outside the image is refused, and nothing is written.
    RunResult outside =
        RunTool({"fit", "--chart", "colorchecker24", "--reference", reference, "--corners",
                 "0,0,500,0,500,300,0,300", "-o", dir.Path("outside.ini"), dir.Path("scan.ppm")});
    EXPECT_EQ(outside.status, 1) << outside.err;
    EXPECT_NE(outside.err.find("outside"), std::string::npos) << outside.err;
    EXPECT_FALSE(FileExists(dir.Path("outside.ini")));
}

} // namespace

namespace {

// Found by fuzzing: each crashed Little CMS inside fit, fit --chart with the
// file as reference, and verify; each is refused, naming the line.
TEST(FitCommand, MeasurementFilesThatCrashedTheCgatsReaderAreRefusedByEveryCommand) {
    QuietTrace quiet;
    ScratchDir dir;
    WritePnmDirect(dir.Path("scan.ppm"), RenderedColorChecker(ScannedColorChecker()));
    const std::string seeds = TINTARA_MEASUREMENT_SEEDS_DIR;
    // The message is the complete one after the file name, with the line number and the offending
    // word, because the check below compares the entire error output.
    struct Case {
        std::string file, message;
    } cases[] = {
        {seeds + "/field-count-glued-to-the-data-format.txt",
         "line 2: \"3.BEGIN_DATA_FORMAT\" is read as \"3.\" followed by more; separate the words with a blank"},
        {seeds + "/number-glued-to-a-raised-field-count.txt",
         "line 1: \"5.BEGIN_DATA_FORMAT\" is read as \"5.\" followed by more; separate the words with a blank"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<std::vector<std::string>> commands = {
            {"fit", "-q", "-o", dir.Path("p.ini"), c.file},
            {"fit", "-q", "--chart", "colorchecker24", "--reference", c.file, "-o", dir.Path("p.ini"),
             dir.Path("scan.ppm")},
            {"verify", ExampleProfile("example.ini"), c.file},
        };
        // Neither of the files may get as far as a profile, so the commands can share p.ini. The
        // command name labels a failure, and the trace above adds the file.
        for (const std::vector<std::string> &args : commands) {
            RunResult run = RunTool(args);
            EXPECT_EQ(run.status, 1) << args[0];
            // Equality and not a search: the refusal is a single line, and anything else printed
            // by the tool or by a library underneath would fail the test.
            EXPECT_EQ(run.err, "tintara: " + c.file + ": " + c.message + "\n") << args[0];
            EXPECT_FALSE(FileExists(dir.Path("p.ini")));
        }
    }
}

// Without --corners the chart is found, its corners reported as --corners
// takes them (and taken back to the same profile), and --diagnostic draws
// the scan enlarged; a scan with no chart is refused with the hint, which
// names the diagnostic drawn to read the corners off.
TEST(FitCommand, FindsTheChartAndDrawsWhereItWasMeasured) {
    // The steps build on each other. The corners printed by the first fit are fed to the second,
    // and the run of verify near the end uses the profile of the first fit together with the
    // reference written for the wrong-colours case, so neither of these files may be renamed or
    // removed in between.
    QuietTrace quiet;
    ScratchDir dir;
    const std::vector<Patch> patches = ScannedColorChecker();
    const std::string reference = WriteMeasurements(dir, "reference.ti3", tintara::measure::ColorChecker24());
    WritePnmDirect(dir.Path("scan.ppm"), RenderedColorChecker(patches));
    RunResult found = RunTool({"fit", "--terms", "7", "--chart", "colorchecker24", "--reference", reference,
                               "--diagnostic", dir.Path("where.png"), "-o", dir.Path("found.ini"),
                               dir.Path("scan.ppm")});
    ASSERT_EQ(found.status, 0) << found.err;
    // The degree sign takes more than one byte in UTF-8. The find, size and substr calls below
    // count bytes throughout, so the offsets still agree.
    const std::string line = "chart found turned 0\u00b0, tilted 0.00\u00b0: --corners ";
    const std::size_t at = found.out.find(line);
    ASSERT_NE(at, std::string::npos) << found.out;
    // Takes what stands between the label and the end of its line. With the label at 100 and 50
    // bytes long and the line break at 180, that is 30 characters from 150 on.
    const std::string corners = found.out.substr(at + line.size(), found.out.find('\n', at) - at - line.size());
    const Image scan = RenderedColorChecker(patches);
    EXPECT_EQ(corners, WholeScan(scan));
    RunResult given = RunTool({"fit", "-q", "--terms", "7", "--chart", "colorchecker24", "--reference", reference,
                               "--corners", corners, "-o", dir.Path("given.ini"), dir.Path("scan.ppm")});
    ASSERT_EQ(given.status, 0) << given.err;
    // Finding the chart and being told where it is must lead to the same measurements, and so to
    // the same profile text. The two runs may fall on either side of midnight, so the day is left
    // out of the comparison.
    EXPECT_EQ(WithoutDay(ReadFileBytes(dir.Path("found.ini"))), WithoutDay(ReadFileBytes(dir.Path("given.ini"))));

    Image picture;
    std::string error;
    ASSERT_TRUE(tintara::imageio::ReadImage(dir.Path("where.png"), picture, error)) << error;
    EXPECT_EQ(picture.info.format, tintara::imageio::ImageFormat::Png);
    // 20-pixel patches, shown twice as large, with the text below.
    EXPECT_EQ(picture.info.width, 560u);
    // The width is checked exactly but the height just from below, so the text under the picture
    // can grow or shrink without breaking the test.
    EXPECT_GT(picture.info.height, 18u + 160u);

    // A rendered scan is the starting point so that size and sample format stay those of a good
    // scan. Filling each byte with the same value leaves one even grey without any patch edges to
    // find.
    Image blank = RenderedColorChecker(patches);
    std::fill(blank.pixels.begin(), blank.pixels.end(), std::uint8_t(0x80));
    WritePnmDirect(dir.Path("blank.ppm"), blank);
    RunResult none = RunTool({"fit", "--chart", "colorchecker24", "--reference", reference, "--diagnostic",
                              dir.Path("none.png"), "-o", dir.Path("none.ini"), dir.Path("blank.ppm")});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("found no chart of layout colorchecker24 in " + dir.Path("blank.ppm") +
                            "; give --corners (read them off " + dir.Path("none.png") +
                            ", which shows the scan with a pixel grid and the fields tried)"),
              std::string::npos)
        << none.err;
    EXPECT_FALSE(FileExists(dir.Path("none.ini")));
    // The one output that a refused run does leave behind: the error sends the user to this
    // picture, so it has to exist although the fit failed.
    EXPECT_TRUE(FileExists(dir.Path("none.png")));

    // The chart is there, its reference is another target's: said so, not
    // sent to hunt for corners.
    std::vector<Patch> otherColours = tintara::measure::ColorChecker24();
    const std::vector<Patch> other = tintara::measure::It8LikeTarget(24, 99);
    // Just the reference colours are exchanged. The patch names stay those of the ColorChecker, so
    // the file still fits the layout, and what remains wrong is the colours alone. The other
    // target must supply at least as many patches as the chart, since it is indexed without a
    // check.
    for (std::size_t i = 0; i < otherColours.size(); ++i)
        std::copy(other[i].lab, other[i].lab + 3, otherColours[i].lab);
    RunResult wrong = RunTool({"fit", "--chart", "colorchecker24", "--reference",
                               WriteMeasurements(dir, "other.ti3", otherColours), "-o", dir.Path("wrong.ini"),
                               dir.Path("scan.ppm")});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find(dir.Path("scan.ppm") + ": a field of colorchecker24's shape was found (--corners "),
              std::string::npos)
        << wrong.err;
    EXPECT_NE(wrong.err.find("), but its colours fit the reference in no orientation (misfit at best "),
              std::string::npos)
        << wrong.err;
    EXPECT_NE(wrong.err.find(" dE); check that the reference file (--reference) is this chart's and the layout "
                             "(--chart) its layout; if that field is not the chart, give --corners\n"),
              std::string::npos)
        << wrong.err;
    // The semicolon matters. The message for wrong colours also ends in advice to give --corners,
    // but after a comma; the form with a semicolon belongs to the case where no chart was found,
    // and it must not appear here.
    EXPECT_EQ(wrong.err.find("; give --corners"), std::string::npos) << wrong.err;
    EXPECT_FALSE(FileExists(dir.Path("wrong.ini")));
    // verify says the same.
    RunResult verified = RunTool({"verify", "--chart", "colorchecker24", "--reference", dir.Path("other.ti3"),
                                  dir.Path("found.ini"), dir.Path("scan.ppm")});
    EXPECT_EQ(verified.status, 1);
    EXPECT_NE(verified.err.find("), but its colours fit the reference in no orientation (misfit at best "),
              std::string::npos)
        << verified.err;
    EXPECT_NE(verified.err.find(" dE); check that the reference file (--reference) is this chart's and the layout "
                                "(--chart) its layout; if that field is not the chart, give --corners\n"),
              std::string::npos)
        << verified.err;
    // The same blank scan without --diagnostic. The line break in the searched text shows that the
    // hint stops after --corners and doesn't point to a picture that was never drawn.
    RunResult bare = RunTool({"fit", "--chart", "colorchecker24", "--reference", reference, "-o",
                              dir.Path("none.ini"), dir.Path("blank.ppm")});
    EXPECT_EQ(bare.status, 1);
    EXPECT_NE(bare.err.find(dir.Path("blank.ppm") + "; give --corners\n"), std::string::npos) << bare.err;
}

// A reference alone measures a scan of the chart whose patches it names
// (--chart auto), for fit and verify alike, and says which; a reference
// that names no known chart's patches is refused with the way out.
TEST(FitCommand, AReferenceChoosesItsChart) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::vector<Patch> patches = ScannedColorChecker();
    const std::string reference = WriteMeasurements(dir, "reference.ti3", tintara::measure::ColorChecker24());
    WritePnmDirect(dir.Path("scan.ppm"), RenderedColorChecker(patches));
    // The full sentence, with the layout's name, the number of patches and the reference's path.
    // Both fit and verify have to print it, so a change of wording in one of them shows up here.
    const std::string chosen =
        "chart layout colorchecker24 (ColorChecker 24), chosen from the 24 patch names of " + reference;
    RunResult fit = RunTool({"fit", "--terms", "7", "--reference", reference, "-o", dir.Path("auto.ini"),
                             dir.Path("scan.ppm")});
    ASSERT_EQ(fit.status, 0) << fit.err;
    EXPECT_NE(fit.out.find(chosen), std::string::npos) << fit.out;
    RunResult named = RunTool({"fit", "-q", "--terms", "7", "--chart", "colorchecker24", "--reference", reference,
                               "-o", dir.Path("named.ini"), dir.Path("scan.ppm")});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(ReadFileBytes(dir.Path("auto.ini")), ReadFileBytes(dir.Path("named.ini")));
    RunResult verify = RunTool({"verify", "--reference", reference, dir.Path("auto.ini"), dir.Path("scan.ppm")});
    EXPECT_EQ(verify.status, 0) << verify.err;
    EXPECT_NE(verify.out.find(chosen), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find("chart found turned 0\u00b0"), std::string::npos) << verify.out;

    std::vector<Patch> strange = tintara::measure::ColorChecker24();
    // The names become X0 to X23 while the colours stay right. The refusal therefore rests on the
    // names alone, and the first of them is the example that the message quotes.
    for (std::size_t i = 0; i < strange.size(); ++i)
        strange[i].name = "X" + std::to_string(i);
    const std::string other = WriteMeasurements(dir, "strange.ti3", strange);
    RunResult none = RunTool({"fit", "--reference", other, "-o", dir.Path("none.ini"), dir.Path("scan.ppm")});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find(other + ": no chart layout known here has patches named as the reference's (24 "
                                    "patches, such as X0)"),
              std::string::npos)
        << none.err;
    EXPECT_NE(none.err.find("; name the layout with --chart"), std::string::npos) << none.err;
    EXPECT_FALSE(FileExists(dir.Path("none.ini")));
}

// The rows of a CSV file without its header, split at commas (the names
// here hold none).
std::vector<std::vector<std::string>> CsvRows(const std::string &text, std::vector<std::string> &header) {
    // The header must be empty on entry: that is how the first line is recognised. With a header
    // left from an earlier call, the first line would be taken for a row of data.
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        // When the last line has no line break, end is npos and the length passed to substr is
        // huge; substr cuts it off at the end of the text, so the line is still read whole.
        std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        std::vector<std::string> fields;
        std::size_t from = 0;
        // Splits at each comma and keeps empty fields, so the columns stay aligned with the
        // header: "a,,b" gives three fields with the middle one empty, and an empty line gives a
        // single empty field.
        for (;;) {
            std::size_t comma = line.find(',', from);
            fields.push_back(line.substr(from, comma - from));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        if (header.empty())
            header = fields;
        else
            rows.push_back(fields);
        if (end == std::string::npos)
            break;
        // After a final line break start equals the size of the text and the loop ends, so
        // "x,y\n1,2\n" gives the header x, y and one row, not an additional empty one.
        start = end + 1;
    }
    return rows;
}

// Looks a column up by its name, so the tests don't depend on the order of the columns. A missing
// name is recorded as a failure and 0 is returned, which keeps the caller's indexing within any
// row that CsvRows made.
std::size_t Column(const std::vector<std::string> &header, const std::string &name) {
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == name)
            return i;
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// The number after key in a JSON text, from offset on.
double JsonNumberAfter(const std::string &json, const std::string &key, std::size_t offset = 0) {
    // The key must reach right up to the number, with its punctuation, because the conversion
    // starts at the character after it. The offset picks one of several places with the same key.
    // The search is plain text and knows nothing of JSON, so it serves for a profile's comment
    // lines too.
    std::size_t at = json.find(key, offset);
    EXPECT_NE(at, std::string::npos) << key;
    // The conversion stops at the first character that can't belong to a number, so "0.8, next"
    // gives 0.8. A missing key gives -1, which no mean colour difference can equal, and a key with
    // no number after it gives 0.
    return at == std::string::npos ? -1.0 : std::strtod(json.c_str() + at + key.size(), nullptr);
}

// Measurements, chart scans and references for the cases below.
struct GateFiles {
    // Holds paths, not contents. The files belong to the scratch directory passed to
    // WriteGateFiles, so that directory has to outlive the use of this struct.
    std::string wrongReference, dustyScan, turnedScan, reference;
    std::string corners; // the whole scan's, as --corners takes them
};

// Each damaged input differs from a good one in a single respect: the reference colours, the dust,
// or the way round the chart lies. A refusal can thus be put down to one check.
GateFiles WriteGateFiles(const ScratchDir &dir) {
    GateFiles files;
    std::vector<Patch> patches = ScannedColorChecker();
    // The device RGB of the ColorChecker with another target's colours.
    std::vector<Patch> wrong = patches;
    const std::vector<Patch> other = tintara::measure::It8LikeTarget(24, 99);
    for (std::size_t i = 0; i < wrong.size(); ++i)
        for (int c = 0; c < 3; ++c)
            wrong[i].lab[c] = other[i].lab[c];
    files.wrongReference = WriteMeasurements(dir, "wrong.ti3", wrong);
    files.reference = WriteMeasurements(dir, "reference.ti3", tintara::measure::ColorChecker24());
    // Dust in the middle of 8 of the 24 cells (a third).
    Image dusty = RenderedColorChecker(patches);
    // Cells 0 to 7 are the whole first row of six and two of the second. 8 of 24 is 33.3 %,
    // printed as 33 % and above the limit of 20 %.
    for (std::size_t cell = 0; cell < 8; ++cell)
        AddDust(dusty, cell);
    files.dustyScan = dir.Path("dusty.ppm");
    WritePnmDirect(files.dustyScan, dusty);
    // The chart turned 180 degrees in the scan.
    std::vector<Patch> turned = patches;
    // Reversing the row-by-row list is a half turn: the patch at index i moves to 23 - i, so the
    // first one of the top row ends up last in the bottom row.
    std::reverse(turned.begin(), turned.end());
    files.turnedScan = dir.Path("turned.ppm");
    const Image turnedImage = RenderedColorChecker(turned);
    // The corners name the image's own top left first, which tells the tool that the chart stands
    // upright. It is then read in the wrong order, patch 0 being compared with the colour of patch
    // 23. Without the corners the tool would look for the chart itself.
    files.corners = WholeScan(turnedImage);
    WritePnmDirect(files.turnedScan, turnedImage);
    return files;
}

TEST(FitCommand, ResultsThatAreNoProfileOfTheTargetAreRefusedUnlessForced) {
    QuietTrace quiet;
    ScratchDir dir;
    const GateFiles files = WriteGateFiles(dir);
    // The problem text is looked for twice, in the error of the refused run and in the profile
    // that the forced run writes, so the reason for the doubt stays with the file.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *problem;
    } cases[] = {
        {"reference of another target", {files.wrongReference}, "the device RGB does not belong to the reference"},
        // Turned round, with the corners of the upright chart.
        {"chart turned round",
         {"--chart", "colorchecker24", "--reference", files.reference, "--corners", files.corners,
          files.turnedScan},
         "the device RGB does not belong to the reference"},
        {"most cells flagged",
         {"--chart", "colorchecker24", "--reference", files.reference, files.dustyScan},
         "8 of the 24 patches (33 %) are flagged in the scan, more than 20 %"},
    };
    // A real profile that is put in the way of the forced run. Its content is known, so a file
    // that still equals it afterwards was not replaced.
    const std::string existing = ReadFileBytes(ExampleProfile("example.ini"));
    for (const Case &c : cases) {
        std::vector<std::string> args = {"fit", "-q", "--terms", "4", "-o", dir.Path("gate.ini")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult refused = RunTool(args);
        EXPECT_EQ(refused.status, 1) << c.name << ": " << refused.err;
        EXPECT_NE(refused.err.find("tintara: no profile written: "), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(c.problem), std::string::npos) << c.name << ": " << refused.err;
        EXPECT_NE(refused.err.find("--force writes the profile anyway"), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out, "") << c.name;
        EXPECT_FALSE(FileExists(dir.Path("gate.ini"))) << c.name;

        // With --force, and --replace over a profile already there: written,
        // with the warning.
        WriteFileBytes(dir.Path("gate.ini"), existing);
        // Both options are inserted right after the command name, so the second run is the refused
        // command with nothing else changed: "fit --replace --force -q" and the rest. The position
        // is taken afresh for each insertion because inserting invalidates iterators.
        args.insert(args.begin() + 1, "--force");
        args.insert(args.begin() + 1, "--replace");
        RunResult forced = RunTool(args);
        EXPECT_EQ(forced.status, 0) << c.name << ": " << forced.err;
        const std::string text = ReadFileBytes(dir.Path("gate.ini"));
        EXPECT_NE(text, existing) << c.name;
        EXPECT_NE(text.find("; WARNING: written with --force, though it is no profile of this target: "),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(c.problem), std::string::npos) << c.name << ": " << text;
        // The warning is added to the profile without spoiling it: the file still reads as one
        // with the 4 terms asked for.
        EXPECT_EQ(tintara::info::ExamineProfile(dir.Path("gate.ini")).terms, 4) << c.name;
        EXPECT_NE(forced.err.find("though it fails the checks (--force)"), std::string::npos) << forced.err;
        // Clears the way for the next case, whose first run has to find no gate.ini and must leave
        // none.
        std::remove(dir.Path("gate.ini").c_str());
    }

    // An honest fit passes, and a quiet one says only what it wrote.
    RunResult honest = RunTool({"fit", "-q", "--terms", "4", "--space", "prophoto", "-o", dir.Path("good.ini"),
                                WriteMeasurements(dir, "cc.ti3", ScannedColorChecker())});
    ASSERT_EQ(honest.status, 0) << honest.err;
    EXPECT_EQ(honest.out, "");
    // Searching backwards from position 0 can match at the very start alone, so this tests for a
    // prefix. The mean itself is not compared, which leaves room for small changes in the fit.
    EXPECT_EQ(honest.err.rfind("tintara fit: wrote " + dir.Path("good.ini") + ": 4 terms, cross-validated mean dE00 ", 0),
              0u)
        << honest.err;
    EXPECT_NE(honest.err.find(" (16-bit pass)\n"), std::string::npos) << honest.err;
    // The first line break is also the last character, so the output is exactly one line with no
    // warning before or after it.
    EXPECT_EQ(honest.err.find('\n'), honest.err.size() - 1) << honest.err;
}

TEST(FitCommand, VerifyMeasuresAProfileOnAnotherScan) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::vector<Patch> patches = ScannedColorChecker();
    const std::string measurements = WriteMeasurements(dir, "cc.ti3", patches);
    const std::string profile = dir.Path("cc.ini");
    ASSERT_EQ(RunTool({"fit", "-q", "--terms", "7", "--space", "prophoto", "-o", profile, measurements}).status, 0);
    // A scanner that has drifted: every channel 10 % darker.
    std::vector<Patch> drifted = patches;
    // The reference colours are left as they were and just the device values shrink, a value of 50
    // becoming 45. The profile fitted before the drift now gets darker input for the same targets,
    // so its error has to rise.
    for (Patch &patch : drifted)
        for (double &v : patch.rgb)
            v *= 0.9;
    const std::string later = WriteMeasurements(dir, "later.ti3", drifted);

    // The limit is checked through the exit status, which makes verify usable in scripts: 0 when
    // the mean is within --max-mean, 1 when it is above. The undamaged measurements pass here at
    // the same 1.5 that the drifted ones fail below.
    RunResult same = RunTool({"verify", "--max-mean", "1.5", "--patches", dir.Path("v.csv"), profile, measurements});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.out.find(", space prophoto\n"), std::string::npos) << same.out;
    EXPECT_NE(same.out.find("16-bit pass"), std::string::npos) << same.out;
    std::vector<std::string> header;
    const auto rows = CsvRows(ReadFileBytes(dir.Path("v.csv")), header);
    ASSERT_EQ(rows.size(), 24u);
    // The mean is worked out again from the rows of the CSV file, which ties the per-patch figures
    // to the verdict. The count was asserted just above, so dividing by 24 is right.
    double sum16 = 0;
    for (const auto &row : rows)
        sum16 += std::strtod(row[Column(header, "dE00_16bit")].c_str(), nullptr);
    EXPECT_LT(sum16 / 24, 1.5);
    // The same profile's own figures on its training patches.
    const std::string text = ReadFileBytes(profile);
    // The search for the 16-bit figure starts at this label, so that a figure given for something
    // else earlier in the profile isn't picked up in its place.
    const std::size_t training = text.find("on the training patches: 8-bit ");
    ASSERT_NE(training, std::string::npos);
    // Both sides have passed through decimal text, so they are compared within 5e-4 and not for
    // equality. Agreement shows that verify puts the patches through the profile as fit did when
    // it recorded the figure.
    EXPECT_NEAR(sum16 / 24, JsonNumberAfter(text, ", 16-bit ", training), 5e-4);

    RunResult moved = RunTool({"verify", "--max-mean", "1.5", profile, later});
    EXPECT_EQ(moved.status, 1) << moved.err;
    EXPECT_NE(moved.err.find("(16-bit pass) is above --max-mean 1.5"), std::string::npos) << moved.err;
    // The report is still printed when the limit is exceeded, so the user sees the figures behind
    // the failing status. It covers the 8-bit pass too, though the verdict came from the 16-bit
    // one.
    EXPECT_NE(moved.out.find("8-bit pass"), std::string::npos) << moved.out;
    // Judged by the 8-bit pass, and in another space than the recorded one.
    RunResult eight = RunTool({"verify", "--depth", "8", "--max-mean", "1.5", "--space", "srgb", profile, later});
    EXPECT_EQ(eight.status, 1) << eight.err;
    EXPECT_NE(eight.err.find("(8-bit pass) is above --max-mean 1.5"), std::string::npos) << eight.err;
    EXPECT_NE(eight.out.find(", space srgb\n"), std::string::npos) << eight.out;

    // The drifted chart scanned: the same through --chart.
    const std::string reference = WriteMeasurements(dir, "reference.ti3", tintara::measure::ColorChecker24());
    // The image is kept in a variable because its size is needed again for the corners that the
    // report should name. The drift is in the pixels here, not in a measurement file, and has to
    // lead to the same verdict.
    const Image laterScan = RenderedColorChecker(drifted);
    WritePnmDirect(dir.Path("later.ppm"), laterScan);
    RunResult chart = RunTool({"verify", "--chart", "colorchecker24", "--reference", reference, "--max-mean", "1.5",
                               profile, dir.Path("later.ppm")});
    EXPECT_EQ(chart.status, 1) << chart.err;
    EXPECT_NE(chart.err.find("is above --max-mean 1.5"), std::string::npos) << chart.err;
    // Found in the scan as the fit finds it.
    EXPECT_NE(chart.out.find("chart found turned 0\u00b0, tilted 0.00\u00b0: --corners " + WholeScan(laterScan) + "\n"),
              std::string::npos)
        << chart.out;
}

TEST(FitCommand, WarnsOfReferencesOutsideTheSpace) {
    QuietTrace quiet;
    ScratchDir dir;
    // A print's gamut reaches beyond sRGB.
    std::vector<Patch> target = tintara::measure::It8LikeTarget(48, 3);
    // The target is scanned like the ColorChecker in the other tests, so that its 48 patches have
    // device values to fit from; the reference colours are what the warning is about.
    tintara::measure::ScanPatches(tintara::measure::DefaultFlatbed(), target, 0.001, 2);
    const std::string measurements = WriteMeasurements(dir, "print.ti3", target);
    // The warning has to propose a space by name, and the back-reference in the pattern below
    // requires the name after --space to be the one said to hold the colours. Which space that is
    // stays open.
    RunResult narrow = RunTool({"fit", "--terms", "7", "--space", "srgb", "-o", dir.Path("s.ini"), measurements});
    // Colours outside the space are a reason to warn and not to refuse: the profile is written and
    // the status is 0.
    ASSERT_EQ(narrow.status, 0) << narrow.err;
    EXPECT_NE(narrow.err.find("tintara: warning: "), std::string::npos) << narrow.err;
    EXPECT_NE(narrow.err.find(" of the 48 reference colours lie outside srgb"), std::string::npos) << narrow.err;
    // The warning's last words say how to keep them: the wider space as an option.
    EXPECT_TRUE(
        std::regex_search(narrow.err, std::regex(" ([a-z-]+) holds all of them \\(give --space \\1\\)\n")))
        << narrow.err;
    // The same finding appears in the report on standard output, so it isn't lost when the error
    // output is not kept.
    EXPECT_NE(narrow.out.find("reference colours lie outside srgb"), std::string::npos) << narrow.out;
    RunResult wide = RunTool({"fit", "--terms", "7", "--space", "prophoto", "-o", dir.Path("p.ini"), measurements});
    ASSERT_EQ(wide.status, 0) << wide.err;
    // The same measurements in a space wide enough for them. Silence in both outputs shows that
    // the warning depends on the space and not on the target.
    EXPECT_EQ(wide.err.find("lie outside"), std::string::npos) << wide.err;
    EXPECT_EQ(wide.out.find("lie outside"), std::string::npos) << wide.out;
}

} // namespace
