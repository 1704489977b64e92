// The profile tools as users run them: tintara lint, icc, compare and
// info --plot, their output, files and exit statuses.
#include <gtest/gtest.h>

#include <cairo.h>
#include <lcms2.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "TempProfile.h"

namespace {

// Runs the built program through a shell, as a user would, and judges it by exit status, standard
// output, standard error and the files it leaves. Each test owns a Tool, whose temporary directory
// holds the profiles written for it and the outputs made from them. Most inputs are the example
// profile with a section appended or a few keys replaced, so the expected line numbers and
// messages depend on that file's text. The statuses checked follow one scheme: 0 for success,
// warnings included unless lint is strict, 1 for a file or profile that fails, and 2 for a wrong
// command line.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Within single quotes the shell takes each character as it is except the quote itself, which has
// to close the string, be escaped and open it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string &arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Read in binary, so ICC bytes arrive unchanged. A file that cannot be opened gives an empty
// string, which callers see as a failed check on the size or content.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The directory is a member so that files written in one call are still there for the next. The
// calls of one Tool share a single stderr.txt, which each run overwrites, so they must not run at
// the same time.
class Tool {
public:
    ToolRun operator()(const std::vector<std::string> &args) const {
        std::string command = Quoted(TINTARA_PROGRAM);
        for (const std::string &arg : args)
            command += " " + Quoted(arg);
        const std::string errPath = m_dir.Path() + "/stderr.txt";
        // Standard error goes to a file and only standard output through the pipe. This keeps a
        // profile written to standard output free of warnings and lets the tests check each stream
        // by itself.
        command += " 2>" + Quoted(errPath);
        ToolRun run;
        std::FILE *pipe = popen(command.c_str(), "r");
        // Without a pipe the status stays -1, which differs from the 0, 1 and 2 that the tests
        // expect.
        if (!pipe)
            return run;
        char buffer[4096];
        std::size_t got;
        // Appended by length, not as a C string, since an ICC profile contains zero bytes.
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            run.out.append(buffer, got);
        // pclose waits for the program to end, so it has to come before stderr.txt is read, or the
        // text could be incomplete.
        int status = pclose(pipe);
        // A program ended by a signal has no exit status and counts as -1, so a crash cannot pass
        // for an expected refusal.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.err = ReadAll(errPath);
        return run;
    }
    const tintara::test::TempDir &Dir() const { return m_dir; }

private:
    tintara::test::TempDir m_dir;
};

std::string Example(const std::string &name) { return std::string(TINTARA_EXAMPLES_DIR) + "/" + name; }

std::string Good() { return ReadAll(Example("example.ini")); }

// The count of colours on a line of `icc --check` (-1 without the line).
long CheckCount(const std::string &report, const std::string &label) {
    // Finds the label, then reads the number behind it; %lu skips the blanks that align the
    // columns. -1 tells a missing line from a count of 0.
    std::size_t at = report.find(label);
    unsigned long count = 0;
    if (at == std::string::npos || std::sscanf(report.c_str() + at + label.size(), "%lu", &count) != 1)
        return -1;
    return static_cast<long>(count);
}

// The mean of the random colours' line of `icc --check`.
double RandomMean(const std::string &report) {
    const std::string label = "random 16-bit, against the 16-bit pass";
    std::size_t at = report.find(label);
    if (at == std::string::npos)
        return -1.0;
    unsigned long count = 0;
    double mean = -1.0;
    // The count stands between the label and the mean, so both must be read to reach the second. A
    // real mean is not negative, which leaves -1 free for a line that is missing or malformed.
    if (std::sscanf(report.c_str() + at + label.size(), "%lu %lf", &count, &mean) != 2)
        return -1.0;
    return mean;
}

TEST(LintCommand, ExitStatusAndFormats) {
    Tool tool;
    std::string clean = tool.Dir().Write("clean.ini", Good());
    std::string warned = tool.Dir().Write("warned.ini", Good() + "[Extra]\n");
    std::string failed = tool.Dir().Write("failed.ini", "[Matrix]\nT0=1\n");

    ToolRun run = tool({"lint", clean, Example("positive.ini")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    // A warning is printed but leaves the status at 0. Only --strict, tried below, turns it into
    // 1.
    run = tool({"lint", clean, warned});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, warned + ":44:1: warning: section [Extra] is never read by the engine\n"
                                "  hint: the engine reads [Matrix], [CoefR], [CoefG], [CoefB] and [CurvePoint]; check "
                                "the spelling\n");
    EXPECT_EQ(tool({"lint", "--strict", warned}).status, 1);
    EXPECT_EQ(tool({"lint", "--strict", clean}).status, 0);

    run = tool({"lint", warned, failed});
    EXPECT_EQ(run.status, 1);
    // A missing section has no line of its own, so it is reported at the start of the file.
    EXPECT_NE(run.out.find(failed + ":1:1: error: the profile has no [CoefR] section"), std::string::npos) << run.out;

    run = tool({"lint", "--format", "json", failed, warned});
    EXPECT_EQ(run.status, 1);
    // 16 is the length of the text compared with, so this checks how the output begins.
    EXPECT_EQ(run.out.compare(0, 16, "{\"diagnostics\": "), 0) << run.out;
    EXPECT_NE(run.out.find("{\"file\": \"" + warned + "\", \"line\": 44, \"column\": 1, \"severity\": \"warning\", "
                           "\"code\": \"unread-section\", \"message\": \"section [Extra] is never read by the engine\""),
              std::string::npos)
        << run.out;
    // The totals cover both files: the errors belong to failed.ini and the one warning to
    // warned.ini.
    EXPECT_NE(run.out.find("], \"errors\": 4, \"warnings\": 1}\n"), std::string::npos) << run.out;
    EXPECT_EQ(tool({"lint", "--format=json", clean}).out, "{\"diagnostics\": [], \"errors\": 0, \"warnings\": 0}\n");

    // Bytes of the file that are no text are written as escapes, in both
    // forms, not as themselves.
    std::string control = tool.Dir().Write("control.ini", Good() + "[Extra\x01\x1b[2J\x7f]\n");
    run = tool({"lint", control});
    // The plain form writes the three control bytes as \x escapes, so the ESC [2J sequence in the
    // section's name cannot clear the reader's terminal.
    EXPECT_NE(run.out.find("section [Extra\\x01\\x1b[2J\\x7f] is never read by the engine\n"), std::string::npos)
        << run.out;
    run = tool({"lint", "--format", "json", control});
    EXPECT_NE(run.out.find("section [Extra\\u0001\\u001b[2J\x7f] is never read by the engine"), std::string::npos)
        << run.out;

    EXPECT_EQ(tool({"lint", tool.Dir().Path() + "/missing.ini"}).status, 1);
    EXPECT_EQ(tool({"lint"}).status, 2);
    EXPECT_EQ(tool({"lint", "--format", "xml", clean}).status, 2);
    // lint takes no --space, so even a known space name is a usage error here.
    EXPECT_EQ(tool({"lint", "--space", "srgb", clean}).status, 2);
}

// A recorded space the tools do not know: the library says so, the program
// adds its flag, and naming a space gets past it.
TEST(ProfileTools, UnknownRecordedSpaceHintsAtSpace) {
    Tool tool;
    const std::string unknown = tool.Dir().Write("unknown.ini", Good() + "[Tintara]\nSpace=cmyk\n");
    const std::string message = unknown + ": unknown colour space 'cmyk' in [Tintara] Space (srgb, adobe-rgb, "
                                          "prophoto); name one with --space\n";
    struct Case {
        std::vector<std::string> refused, named;
    };
    const std::string icc = tool.Dir().Path() + "/out.icc";
    // Both commands that need a colour space go through the same pair of runs, first without
    // --space and then with it. The second run shows that the flag overrides the recorded space,
    // which stays unknown in the file.
    for (const Case &c : {Case{{"icc", "-o", icc, unknown}, {"icc", "--space", "srgb", "-o", icc, unknown}},
                          Case{{"compare", unknown, Example("example.ini")},
                               {"compare", "--space", "srgb", unknown, Example("example.ini")}}}) {
        ToolRun run = tool(c.refused);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("tintara: " + message), std::string::npos) << run.err;
        run = tool(c.named);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("--space"), std::string::npos) << run.err;
    }
}

TEST(IccCommand, ExportAndCheck) {
    Tool tool;
    std::string profile = tool.Dir().Write("scanner.ini", Good());
    ToolRun run = tool({"icc", profile});
    ASSERT_EQ(run.status, 0) << run.err;
    // Without -o the export goes beside the profile, with the extension replaced by .icc.
    const std::string beside = tool.Dir().Path() + "/scanner.icc";
    std::string bytes = ReadAll(beside);
    // 128 bytes is the length of an ICC header. Checking it first matters because substr throws
    // when its start lies past the end.
    ASSERT_GT(bytes.size(), 128u);
    EXPECT_EQ(bytes.substr(36, 4), "acsp"); // an ICC profile's signature
    EXPECT_EQ(bytes.substr(12, 4), "scnr"); // input device class

    const std::string named = tool.Dir().Path() + "/named.icc";
    ASSERT_EQ(tool({"icc", "--positive", "--space", "adobe-rgb", "--clut", "9", "-o", named, profile}).status, 0);
    cmsHPROFILE icc = cmsOpenProfileFromFile(named.c_str(), "r");
    ASSERT_NE(icc, nullptr);
    char description[128] = {};
    cmsGetProfileInfoASCII(icc, cmsInfoDescription, "en", "US", description, sizeof description);
    // The description records the source file's name, the positive option and the space, here read
    // back through Little CMS rather than from raw bytes.
    EXPECT_STREQ(description, "Tintara scanner.ini (positive), adobe-rgb");
    cmsCloseProfile(icc);

    run = tool({"icc", "--check", beside, "--grid-step", "15", profile});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *text : {"profile  " , "random 16-bit, against the 16-bit pass", "8-bit grid (step 15), against the 16-bit pass",
                             "8-bit grid (step 15), against the 8-bit pass", "random colours that differ most"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    EXPECT_LE(RandomMean(run.out), 0.1) << run.out;
    // 200 000 random colours; the grid of every 15th level has 18 a side.
    EXPECT_EQ(CheckCount(run.out, "random 16-bit, against the 16-bit pass"), 200000) << run.out;
    // The levels are 0, 15 and so on up to 255, so 255 / 15 + 1 = 18 a side and 5832 colours in
    // all.
    EXPECT_EQ(CheckCount(run.out, "8-bit grid (step 15), against the 16-bit pass"), 18 * 18 * 18) << run.out;
    EXPECT_EQ(CheckCount(run.out, "8-bit grid (step 15), against the 8-bit pass"), 18 * 18 * 18) << run.out;
    // Checked as sRGB, the file made for Adobe RGB is far off.
    run = tool({"icc", "--check", named, "--grid-step", "51", profile});
    // Step 51 has six levels a side, so only 216 grid colours; the figure checked next comes from
    // the random colours' line.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GT(RandomMean(run.out), 1.0) << run.out;

    // A lone dash as the output name sends the profile to standard output.
    EXPECT_EQ(tool({"icc", "-o", "-", profile}).out.substr(36, 4), "acsp");
    EXPECT_EQ(tool({"icc", tool.Dir().Path() + "/none.ini"}).status, 1);
    // The export must not replace the profile it is made from.
    const std::string ini = Good();
    // An INI profile that is itself called .icc, so the default output name is the input's own.
    const std::string dotIcc = tool.Dir().Write("scanner2.icc", ini);
    run = tool({"icc", dotIcc});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("would replace the profile itself"), std::string::npos) << run.err;
    EXPECT_EQ(tool({"icc", "-o", profile, profile}).status, 1);
    // Read back after both refusals, one for the default name and one for -o, to show that neither
    // file was touched.
    EXPECT_EQ(ReadAll(dotIcc), ini);
    EXPECT_EQ(ReadAll(profile), ini);
    EXPECT_EQ(tool({"icc", "--check", profile, profile}).status, 1); // an INI is no ICC profile
    EXPECT_EQ(tool({"icc", "--check", beside, "-o", named, profile}).status, 2);
    // An unknown space is a usage error when given on the command line, but status 1 when it is
    // recorded in the profile, as the test above expects.
    EXPECT_EQ(tool({"icc", "--space", "cmyk", profile}).status, 2);
    EXPECT_EQ(tool({"icc", "--clut", "1", profile}).status, 2);
    EXPECT_EQ(tool({"icc", profile, profile}).status, 2);
    EXPECT_EQ(tool({"icc"}).status, 2);
}

// text with its first from replaced by to; from must be there.
std::string Replaced(std::string text, const std::string &from, const std::string &to) {
    // Should the example change so that from is gone, the check fails by name and the text is
    // returned as it was. Only the first occurrence is replaced.
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct RoughCase {
    const char *name;
    std::string profile;
    std::vector<std::string> flags;
    const char *cause; // nullptr: the ICC follows closely and nothing is said
};

// The export measures itself: where the ICC's curves cannot follow the
// steps of the 16-bit pass it says so and which table makes them, and still
// writes the ICC.
TEST(IccCommand, WarnsWhenTheIccFollowsOnlyRoughly) {
    Tool tool;
    const std::string good = Good();
    // The example's tone curve as it stands in the file; the cases that bend a curve replace
    // exactly this text.
    const std::string curve = "Count=1 0 0\nR=128 140";
    // The inputs named in the causes follow from the coefficients, with levels scaled to 0..1. For
    // clamping, -3.5 + 8x reaches 0 at x = 0.4375, or 111.6 of 255, and 1 at 0.5625, or 143.4,
    // hence 111 and 144. For saturating, 4x reaches 1 at 63.75, hence 64. The coarse case bends no
    // table: three grid points a side are too few, so the warning can name no table and hints at a
    // finer one.
    const std::vector<RoughCase> cases = {
        {"swinging", Replaced(good, curve, "Count=6 0 0\nR=30 200 60 10 100 250 140 20 190 240 230 100"), {},
         "(the red tone curve falls between 26 and 48 and rises 71 levels at once from 0 to 1; "
         "ICC curves smooth over the steps this makes)"},
        {"dipping", Replaced(good, curve, "Count=4 0 0\nR=40 120 100 60 160 200 200 150"), {},
         "the red tone curve falls between 28 and 79"},
        {"clamping", Replaced(good, "G0=0\nG1=1", "G0=-3.5\nG1=8"), {},
         "the green input table stays at 0 up to input 111 and saturates at 255 from input 144"},
        {"saturating", Replaced(good, "B0=0\nB1=1", "B0=0\nB1=4"), {},
         "the blue input table saturates at 255 from input 64"},
        {"coarse", ReadAll(Example("positive.ini")), {"--clut", "3"}, "(no table of the profile explains it)\n"
                                                                       "  hint: a finer colour table (--clut 33)"},
        {"good", good, {}, nullptr},
        {"gentle", Replaced(Replaced(good, curve, "Count=2 2 0\nR=64 70 192 200\nG=64 68 192 196"), "R1=1\nR2=0",
                            "R1=1.1\nR2=-0.1"),
         {}, nullptr},
        {"positive", ReadAll(Example("positive.ini")), {}, nullptr},
    };
    for (const RoughCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string profile = tool.Dir().Write(std::string(c.name) + ".ini", c.profile);
        const std::string icc = tool.Dir().Path() + "/" + c.name + ".icc";
        std::vector<std::string> args = {"icc"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back(profile);
        ToolRun run = tool(args);
        // Following roughly is a warning and not a failure, so the status is 0 in each of the
        // cases.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadAll(icc).substr(36, 4), "acsp"); // written all the same
        // A profile that the ICC follows closely must leave standard error quite empty, not merely
        // free of this warning.
        if (!c.cause) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        // The profile check's own warnings (a falling curve, say) may come
        // first; the export's warning follows them.
        const std::size_t at = run.err.find("tintara: warning: " + icc + " follows " + profile + " only roughly: mean ");
        ASSERT_NE(at, std::string::npos) << run.err;
        // The warning must start a line, whether it comes first or after the profile check's own.
        EXPECT_TRUE(at == 0 || run.err[at - 1] == '\n') << run.err;
        // Cut here so that the cause and the line count below are judged on the export's warning
        // alone.
        const std::string warning = run.err.substr(at);
        EXPECT_NE(warning.find(" dE00 against the 16-bit pass ("), std::string::npos) << run.err;
        EXPECT_NE(warning.find(c.cause), std::string::npos) << run.err;
        // One line for the warning and at most one more for a hint.
        EXPECT_LE(std::count(warning.begin(), warning.end(), '\n'), 2) << run.err;
    }
    // Written to standard output, the warning still comes, on its own stream.
    ToolRun run = tool({"icc", "-o", "-", tool.Dir().Path() + "/dipping.ini"});
    EXPECT_EQ(run.out.substr(36, 4), "acsp");
    // dipping.ini is left over from the loop above. With no output file to name, the message
    // speaks of the ICC profile instead of a path.
    EXPECT_NE(run.err.find("tintara: warning: the ICC profile follows "), std::string::npos) << run.err;
}

TEST(CompareCommand, ReportAndErrors) {
    Tool tool;
    ToolRun run = tool({"compare", "--worst", "2", Example("example.ini"), Example("positive.ini")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("colours  105832, through each engine's 16-bit pass\ndE00     mean "), std::string::npos)
        << run.out;
    std::size_t listed = run.out.find("most different");
    ASSERT_NE(listed, std::string::npos);
    // What follows the heading's own line is the list, one colour to a line, so counting line ends
    // counts colours.
    std::string list = run.out.substr(run.out.find('\n', listed) + 1);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;
    // Five unless told; the most different first.
    run = tool({"compare", Example("example.ini"), Example("positive.ini")});
    ASSERT_EQ(run.status, 0) << run.err;
    listed = run.out.find("most different");
    ASSERT_NE(listed, std::string::npos);
    list = run.out.substr(run.out.find('\n', listed) + 1);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 5) << list;
    // Larger than any real difference, so the first colour passes and each later one is held
    // against the one before it.
    double previous = 1e9;
    for (std::size_t at = list.find("dE00 "); at != std::string::npos; at = list.find("dE00 ", at + 1)) {
        // 5 is the length of "dE00 ", which puts strtod on the number.
        const double difference = std::strtod(list.c_str() + at + 5, nullptr);
        EXPECT_LE(difference, previous) << list;
        previous = difference;
    }
    EXPECT_EQ(tool({"compare", Example("example.ini")}).status, 2);
    EXPECT_EQ(tool({"compare", Example("example.ini"), tool.Dir().Path() + "/none.ini"}).status, 1);
    EXPECT_EQ(tool({"compare", "--worst", "x", Example("example.ini"), Example("example.ini")}).status, 2);
}

TEST(InfoPlot, PngAndSvg) {
    Tool tool;
    const std::string png = tool.Dir().Path() + "/plot.png";
    const std::string svg = tool.Dir().Path() + "/plot.svg";
    ToolRun run = tool({"info", "--plot", png, Example("example.ini")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("status   accepted"), std::string::npos);
    // Cairo hands back a surface even when loading fails, so the status is what tells, not a null
    // pointer.
    cairo_surface_t *image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 1200);
    EXPECT_EQ(cairo_image_surface_get_height(image), 940);
    cairo_surface_destroy(image);

    // A colour space name that is not UTF-8, which Cairo will not draw:
    // the rest of the picture must still be there.
    std::string latin1 = tool.Dir().Write("latin1.ini", ReadAll(Example("example.ini")) + "[Tintara]\nSpace=sch\xf6n\n");
    ASSERT_EQ(tool({"info", "--plot", png, latin1}).status, 0);
    image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    const unsigned char *data = cairo_image_surface_get_data(image);
    // Rows may be padded, so each one is reached by the stride and not by 4 * width.
    const int stride = cairo_image_surface_get_stride(image);
    int drawn = 0;
    // Counting starts at row 100, so colour in the rows above cannot make up for a missing picture
    // below.
    for (int y = 100; y < cairo_image_surface_get_height(image); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(image); ++x) {
            // Cairo stores a pixel as a 32-bit number in the machine's own byte order, and memcpy
            // reads it without assumptions about alignment.
            std::uint32_t pixel;
            std::memcpy(&pixel, data + y * stride + 4 * x, sizeof pixel);
            // Multiplying the lowest byte by 0x010101 repeats it in the three channels, so a grey
            // pixel equals the product. 0x404040 gives 0x404040 and is not counted; 0x402040 also
            // gives 0x404040, differs and is. The mask drops the top byte, which is no colour.
            drawn += (pixel & 0xFFFFFFu) != (pixel & 0xFFu) * 0x010101u; // anything but grey
        }
    cairo_surface_destroy(image);
    // About one percent of the 1200 * 840 pixels looked at.
    EXPECT_GT(drawn, 10000); // the tables, the matrix and the chart are in colour

    // The extension chooses between PNG and SVG, and the option may be joined to its value by an
    // equals sign.
    ASSERT_EQ(tool({"info", "--plot=" + svg, Example("positive.ini")}).status, 0);
    EXPECT_NE(ReadAll(svg).find("<svg"), std::string::npos);

    run = tool({"info", "--plot", tool.Dir().Path() + "/plot.jpg", Example("example.ini")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("must be a .png or .svg file"), std::string::npos) << run.err;
    // This profile lacks its curve sections, so there is nothing valid to plot and the command
    // fails although the output path is good.
    std::string refused = tool.Dir().Write("refused.ini", "[Matrix]\nT0=1\nT1=1\n");
    EXPECT_EQ(tool({"info", "--plot", png, refused}).status, 1);
    EXPECT_EQ(tool({"info", "--plot", tool.Dir().Path() + "/no/such/dir.png", Example("example.ini")}).status, 1);
    // A plot shows one profile, so a second one is a usage error.
    EXPECT_EQ(tool({"info", "--plot", png, Example("example.ini"), Example("positive.ini")}).status, 2);
}

} // namespace
