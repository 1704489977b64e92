// Chart recognition files read as layouts: the box lines, their label
// ranges and steps, what is sampled, the expected values and the mistakes a
// file can hold; the installed files of Argyll's argyll-ref, and the
// built-in charts against them; the layout a reference names chosen among
// them.
#include "measure/ChartChoice.h"
#include "measure/ChartFile.h"
#include "measure/Measurements.h"
#include "measure/PatchNames.h"
#include "measure/SyntheticScanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace tintara::measure {
namespace {

// A small chart as such files describe one: a Y run (row letter, then the
// zero-padded column), an X run below it (GS00.., its own size and step), a
// run stepping upwards, and the lines that are no patches.
constexpr const char *kChart = R"(
# a comment
BOXES 13
  F _ _ 0 0 100 0 100 70 0 70
  D ALL ALL _ _ 100 70 0 0 0 0
  Y 01 03 A B 10 10 10 10 12 12   # A01 A02 A03 B01 B02 B03
  X GS00 GS03 _ _ 8 16 4 40 9 0
  X 2A 2B 1 1 5 5 60 30 6 -6

BOX_SHRINK 2.5

REF_ROTATION 0.0

XLIST 2
  10 1 1
  44 1 1

YLIST 1
  10 1 1

EXPECTED XYZ 2
  A01 41.2 21.3 1.9
  GS00 95.05 100.0 108.9
)";

TEST(ChartFile, ReadsBoxesLabelsAndExpectedValues) {
    ChartLayout layout;
    std::vector<Patch> expected;
    std::string error;
    ASSERT_TRUE(ParseChartFile(kChart, "small.cht", layout, expected, error)) << error;
    const std::vector<ChartBox> &b = layout.boxes;
    ASSERT_EQ(b.size(), 12u);
    const char *names[] = {"A01", "A02", "A03", "B01", "B02", "B03", "GS00", "GS01", "GS02", "GS03", "2A1", "2B1"};
    for (std::size_t i = 0; i < b.size(); ++i)
        EXPECT_EQ(b[i].name, names[i]) << i;
    // The field holds every box: x 4 (GS00) to 71 (2B1's right edge), y 10
    // (A01) to 56 (the grey scale's bottom).
    const double x0 = 4, w = 67, y0 = 10, h = 46;
    EXPECT_DOUBLE_EQ(layout.aspect, w / h);
    const auto expectBox = [&](const ChartBox &box, double x, double y, double bw, double bh) {
        EXPECT_NEAR(box.u0, (x - x0) / w, 1e-12) << box.name;
        EXPECT_NEAR(box.u1, (x + bw - x0) / w, 1e-12) << box.name;
        EXPECT_NEAR(box.v0, (y - y0) / h, 1e-12) << box.name;
        EXPECT_NEAR(box.v1, (y + bh - y0) / h, 1e-12) << box.name;
    };
    expectBox(b[0], 10, 10, 10, 10);
    expectBox(b[5], 34, 22, 10, 10); // B03: two steps across, one down
    expectBox(b[9], 31, 40, 8, 16);  // GS03
    expectBox(b[10], 60, 30, 5, 5);  // 2A1
    expectBox(b[11], 66, 30, 5, 5);  // 2B1, one step across (the step up is for the next label down)
    // 2.5 units off each side of the smallest box (5 units): none left but
    // the floor of a fifth.
    EXPECT_DOUBLE_EQ(layout.sampled, 0.2);
    EXPECT_EQ(layout.description, "small.cht");
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(expected[0].name, "A01");
    // Little CMS's XYZ to Lab (D50) of the values over 100.
    EXPECT_NEAR(expected[1].lab[0], 100.0, 0.01);
    EXPECT_NEAR(expected[0].lab[0], 53.24, 0.05);
}

TEST(ChartFile, SamplesWhatTheFileLeavesOfEachBox) {
    // A shrink of 1 unit off each side of a 10-unit box leaves 80 %: the
    // middle 60 %, which the finder and the measurement keep clear of a grid
    // placed a little off, is measured; a larger shrink is honoured.
    struct Case {
        const char *shrink;
        double sampled;
    } cases[] = {{"0", 0.6}, {"1", 0.6}, {"2.5", 0.5}, {"4.5", 0.2}};
    for (const Case &c : cases) {
        const std::string text = std::string("BOXES 1\n  Y 1 2 A A 10 10 0 0 10 10\nBOX_SHRINK ") + c.shrink + "\n";
        ChartLayout layout;
        std::vector<Patch> expected;
        std::string error;
        ASSERT_TRUE(ParseChartFile(text, "s.cht", layout, expected, error)) << error;
        EXPECT_DOUBLE_EQ(layout.sampled, c.sampled) << c.shrink;
    }
}

TEST(ChartFile, RefusesWhatIsNoChartFile) {
    struct Case {
        const char *text, *message;
    } cases[] = {
        {"", "small.cht: not a chart recognition file (no BOXES with patches)"},
        {"BOXES 1\n  D ALL ALL _ _ 10 10 0 0 0 0\n", "not a chart recognition file"},
        {"BOXES 1\n  Y 1 3 A B 10 10 0 0 10\n", "small.cht, line 2: a box line has a kind, four labels and six numbers"},
        {"BOXES 1\n  Y 1 3 A B 10 ten 0 0 10 10\n", "line 2: \"ten\" is not a number"},
        {"BOXES 1\n  Y 3 1 A B 10 10 0 0 10 10\n", "line 2: the labels 3 to 1 or A to B do not make a range"},
        {"BOXES 1\n  Y 1 3 A _ 10 10 0 0 10 10\n", "do not make a range"},
        {"BOXES 1\n  Y 1 3 A B 0 10 0 0 10 10\n", "line 2: a patch box has no area"},
        {"BOXES 1\n  Y 1 999 A ALL 1 1 0 0 1 1\n", "line 2: more than 100000 patches"},
        {"BOXES 1\n  Y 1 3 A B 10 10 1e35 0 10 10\n", "line 2: \"1e35\" is beyond a million units"},
        {"BOXES 1\n  Y 1 999 A B 10 10 0 0 2000 10\n", "line 2: its boxes reach beyond a million units"},
        {"BOXES 1\n  Y 1 2 A A 1e-300 10 0 0 900000 10\n", "small.cht: box A2 is too small to tell beside the chart's size"},
        {"BOXES 1\n  Y 1 1 A A 10 10 0 0 0 0\nBOX_SHRINK -1\n", "line 3: BOX_SHRINK needs a number of units"},
        {"BOXES 1\n  Y 1 1 A A 10 10 0 0 0 0\nXLIST many\n", "line 3: XLIST needs the count"},
        {"BOXES 1\n  Y 1 1 A A 10 10 0 0 0 0\nEXPECTED RGB 1\n A1 1 2 3\n", "line 3: EXPECTED needs XYZ or LAB"},
        {"BOXES 1\n  Y 1 1 A A 10 10 0 0 0 0\nEXPECTED LAB 2\n A1 1 2 3\n", "an expected value needs a name"},
    };
    for (const Case &c : cases) {
        ChartLayout layout;
        std::vector<Patch> expected;
        std::string error;
        EXPECT_FALSE(ParseChartFile(c.text, "small.cht", layout, expected, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
    }
    ChartLayout layout;
    std::string error;
    EXPECT_FALSE(ParseChartLayout("/nonexistent/folder/chart.cht", layout, error));
    EXPECT_EQ(error, "cannot read the chart file /nonexistent/folder/chart.cht");
}

bool Installed(const std::string &name) {
    struct stat st;
    return ::stat((std::string(InstalledChartFolder()) + "/" + name).c_str(), &st) == 0;
}

// The built-in layouts are the installed files' charts: the same names in
// the same boxes.
TEST(ChartFile, BuiltInChartsAreTheInstalledFilesCharts) {
    if (!Installed("ColorChecker.cht") || !Installed("it8.cht"))
        GTEST_SKIP() << "Argyll's chart files are not installed (Debian: argyll-ref)";
    const std::string folder = InstalledChartFolder();
    for (const auto &[builtIn, file] : {std::pair<std::string, std::string>{"colorchecker24", "ColorChecker"},
                                        {"it8", folder + "/it8.cht"}}) {
        SCOPED_TRACE(builtIn);
        ChartLayout ours, theirs;
        std::string error;
        ASSERT_TRUE(ParseChartLayout(builtIn, ours, error)) << error;
        // By the installed file's name, as --chart takes it.
        ASSERT_TRUE(ParseChartLayout(file, theirs, error)) << error;
        EXPECT_EQ(theirs.description, builtIn == "it8" ? "it8.cht" : "ColorChecker.cht");
        ASSERT_EQ(ours.boxes.size(), theirs.boxes.size());
        for (std::size_t i = 0; i < ours.boxes.size(); ++i) {
            const ChartBox &a = ours.boxes[i], &b = theirs.boxes[i];
            EXPECT_EQ(NormalisePatchName(a.name), NormalisePatchName(b.name)) << i;
            EXPECT_NEAR(a.u0, b.u0, 1e-9) << a.name;
            EXPECT_NEAR(a.u1, b.u1, 1e-9) << a.name;
            EXPECT_NEAR(a.v0, b.v0, 1e-9) << a.name;
            EXPECT_NEAR(a.v1, b.v1, 1e-9) << a.name;
        }
        EXPECT_NEAR(ours.aspect, theirs.aspect, 1e-9);
    }
}

TEST(ChartFile, ReadsEveryInstalledChart) {
    const std::vector<std::string> files = InstalledChartFiles();
    if (files.empty())
        GTEST_SKIP() << "Argyll's chart files are not installed (Debian: argyll-ref)";
    struct Known {
        const char *file;
        std::size_t boxes;
        const char *first, *last;
    } known[] = {
        {"ColorCheckerSG.cht", 140, "A1", "N10"},
        {"ColorCheckerPassport.cht", 50, "SAT1", "D6"},
        {"SpyderChecker.cht", 48, "A1", "H6"},
        {"QPcard_202.cht", 35, "A1", "E7"},
    };
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        ChartLayout layout;
        std::vector<Patch> expected;
        std::string error;
        ASSERT_TRUE(ReadChartFile(path, layout, expected, error)) << error;
        ASSERT_FALSE(layout.boxes.empty());
        for (const ChartBox &b : layout.boxes) {
            EXPECT_TRUE(b.u0 >= -1e-12 && b.u1 <= 1 + 1e-12 && b.u0 < b.u1) << b.name;
            EXPECT_TRUE(b.v0 >= -1e-12 && b.v1 <= 1 + 1e-12 && b.v0 < b.v1) << b.name;
        }
        for (const Known &k : known)
            if (path.size() > std::strlen(k.file) && path.substr(path.size() - std::strlen(k.file)) == k.file) {
                EXPECT_EQ(layout.boxes.size(), k.boxes);
                EXPECT_EQ(layout.boxes.front().name, k.first);
                EXPECT_EQ(layout.boxes.back().name, k.last);
                EXPECT_EQ(expected.size(), k.boxes);
            }
    }
}

std::vector<Patch> Named(std::size_t count, const std::string &prefix = "") {
    std::vector<Patch> patches(count);
    for (std::size_t i = 0; i < count; ++i)
        patches[i].name = prefix + std::to_string(i + 1);
    return patches;
}

TEST(ChartChoice, TheLayoutWhosePatchesTheReferenceNames) {
    std::vector<Patch> checker = ColorChecker24(), it8 = It8LikeTarget(288, 1);
    // Zero-padded as makers write them.
    for (Patch &p : it8)
        if (p.name.size() == 2 || (p.name.size() == 3 && p.name.compare(0, 2, "GS") == 0))
            p.name.insert(p.name.size() - 1, "0");
    // An IT8 reference with a few patches more (Dmin, a white) is still one.
    std::vector<Patch> it8More = it8;
    it8More.push_back(Patch());
    it8More.back().name = "DMIN";
    struct Case {
        const char *what;
        std::vector<Patch> references;
        const char *chosen;
        std::size_t unused;
    } cases[] = {
        {"ColorChecker", checker, "colorchecker24", 0},
        {"IT8", it8, "it8", 0},
        {"IT8 and a patch more", it8More, "it8", 1},
        {"numbered 1..24", Named(24), "colorchecker24", 0},
        {"numbered 1..288", Named(288), "it8", 0},
    };
    for (const Case &c : cases) {
        std::vector<LayoutChoice> choices;
        std::string error;
        ASSERT_TRUE(ChooseChartLayouts(c.references, {}, choices, error)) << c.what << ": " << error;
        ASSERT_EQ(choices.size(), 1u) << c.what;
        EXPECT_EQ(choices[0].name, c.chosen) << c.what;
        EXPECT_EQ(choices[0].unused, c.unused) << c.what;
    }
    for (const std::vector<Patch> &none : {Named(30, "X"), Named(30), std::vector<Patch>()}) {
        std::vector<LayoutChoice> choices;
        std::string error;
        EXPECT_FALSE(ChooseChartLayouts(none, {}, choices, error));
        EXPECT_NE(error.find("no chart layout known here has patches named as the reference's"), std::string::npos)
            << error;
        EXPECT_TRUE(choices.empty());
    }
}

TEST(ChartChoice, AmongTheInstalledCharts) {
    if (!Installed("ColorChecker.cht") || !Installed("ColorCheckerSG.cht") || !Installed("it8Wolf.cht"))
        GTEST_SKIP() << "Argyll's chart files are not installed (Debian: argyll-ref)";
    const std::vector<std::string> files = InstalledChartFiles();
    // The ColorChecker's file is the built-in chart: named once.
    std::vector<LayoutChoice> choices;
    std::string error;
    ASSERT_TRUE(ChooseChartLayouts(ColorChecker24(), files, choices, error)) << error;
    EXPECT_EQ(choices.front().name, "colorchecker24");
    for (const LayoutChoice &c : choices)
        EXPECT_EQ(c.name.find("/ColorChecker.cht"), std::string::npos) << c.name;
    // The SG's reference names its 140 patches.
    ChartLayout sg;
    std::vector<Patch> expected;
    ASSERT_TRUE(ReadChartFile(std::string(InstalledChartFolder()) + "/ColorCheckerSG.cht", sg, expected, error));
    ASSERT_TRUE(ChooseChartLayouts(expected, files, choices, error)) << error;
    ASSERT_FALSE(choices.empty());
    EXPECT_EQ(choices.front().name, std::string(InstalledChartFolder()) + "/ColorCheckerSG.cht");
    EXPECT_EQ(choices.front().unused, 0u);
    // An IT8 reference names the built-in chart first, then the variant of
    // another geometry.
    std::vector<Patch> it8 = It8LikeTarget(288, 1);
    ASSERT_TRUE(ChooseChartLayouts(it8, files, choices, error)) << error;
    ASSERT_GE(choices.size(), 2u);
    EXPECT_EQ(choices[0].name, "it8");
    bool wolf = false;
    for (const LayoutChoice &c : choices)
        wolf = wolf || c.name.find("it8Wolf.cht") != std::string::npos;
    EXPECT_TRUE(wolf);
}

} // namespace
} // namespace tintara::measure
