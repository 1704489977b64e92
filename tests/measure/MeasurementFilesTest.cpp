// Reading measurements and references from CGATS files of each kind, the
// reader's pitfalls, merging, every refusal, and the .ti3 writer.
#include "measure/Measurements.h"
#include "measure/SyntheticScanner.h"

#include "TempProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace tintara::measure {
namespace {

using test::TempDir;

// Argyll's layout: sheet type padded with blanks, KEYWORD lines, SAMPLE_ID
// numbers beside SAMPLE_LOC, RGB on 0..100, XYZ on 0..100.
const char kArgyllTi3[] = "CTI3   \n"
                          "\n"
                          "DESCRIPTOR \"Argyll Calibration Target chart information 3\"\n"
                          "ORIGINATOR \"Argyll target\"\n"
                          "KEYWORD \"DEVICE_CLASS\"\n"
                          "DEVICE_CLASS \"INPUT\"\n"
                          "KEYWORD \"COLOR_REP\"\n"
                          "COLOR_REP \"XYZ_RGB\"\n"
                          "\n"
                          "KEYWORD \"SAMPLE_LOC\"\n"
                          "NUMBER_OF_FIELDS 8\n"
                          "BEGIN_DATA_FORMAT\n"
                          "SAMPLE_ID SAMPLE_LOC RGB_R RGB_G RGB_B XYZ_X XYZ_Y XYZ_Z \n"
                          "END_DATA_FORMAT\n"
                          "\n"
                          "NUMBER_OF_SETS 3\n"
                          "BEGIN_DATA\n"
                          "1 \"A1\" 95.5 96.25 94 96.42 100 82.49\n"
                          "2 \"A2\" 50 25 12.5 20 18.4186 3.2\n"
                          "3 \"A3\" 0 0.01 3 0.5 0.6 0.4\n"
                          "END_DATA\n";

// Measurement software: SAMPLE_NAME only, RGB on 0..255, Lab.
const char kCgats17[] = "CGATS.17\n"
                        "ORIGINATOR \"scanner software\"\n"
                        "NUMBER_OF_FIELDS 7\n"
                        "BEGIN_DATA_FORMAT\n"
                        "SAMPLE_NAME RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B\n"
                        "END_DATA_FORMAT\n"
                        "NUMBER_OF_SETS 2\n"
                        "BEGIN_DATA\n"
                        "GS0 255 250 245.5 96.5 -0.25 1.5\n"
                        "GS23 10 12 14 5 0 0\n"
                        "END_DATA\n";

// A target maker's reference: names zero-padded, Lab only.
const char kIt8Reference[] = "IT8.7/2\n"
                             "ORIGINATOR \"target maker\"\n"
                             "NUMBER_OF_FIELDS 4\n"
                             "BEGIN_DATA_FORMAT\n"
                             "SAMPLE_ID LAB_L LAB_A LAB_B\n"
                             "END_DATA_FORMAT\n"
                             "NUMBER_OF_SETS 3\n"
                             "BEGIN_DATA\n"
                             "A01 40 10 -20\n"
                             "A02 60 -5 30\n"
                             "GS00 95 0 1\n"
                             "END_DATA\n";

// The scanner's RGB of the same target, named without padding.
const char kRgbOnly[] = "CGATS.17\n"
                        "NUMBER_OF_FIELDS 5\n"
                        "BEGIN_DATA_FORMAT\n"
                        "SAMPLE_ID SAMPLE_NAME RGB_R RGB_G RGB_B\n"
                        "END_DATA_FORMAT\n"
                        "NUMBER_OF_SETS 2\n"
                        "BEGIN_DATA\n"
                        "1 A2 100 150 200\n"
                        "2 GS0 250 250 250\n"
                        "END_DATA\n";

// A CGATS.17 file of one patch whose RGB_R is text.
std::string OneValue(const std::string &rgbR) {
    // Row A1 is sound and the text under test goes into row A2, so a refusal comes after a patch
    // that could have been kept, and an accepted value is found at patches[1]. The text is pasted
    // in unquoted; a caller that wants an empty value passes the two quote characters themselves.
    return "CGATS.17\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\n"
           "SAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
           "NUMBER_OF_SETS 2\nBEGIN_DATA\nA1 10 20 30 50 0 0\nA2 " +
           rgbR + " 20 30 50 0 0\nEND_DATA\n";
}

// Scale 0 leaves the choice to the sheet type, CTI3 giving 0..100 and CGATS.17 giving 0..255. A
// scale of 100 or 255 overrides that for all the paths of the call.
bool Read(const std::vector<std::string> &paths, std::vector<Patch> &patches, std::string &error,
          int scale = 0) {
    ReadOptions options;
    options.rgbScale = scale;
    return ReadMeasurementFiles(paths, options, patches, error);
}

TEST(MeasurementFiles, ArgyllTi3) {
    TempDir dir;
    std::vector<Patch> patches;
    std::string error;
    ASSERT_TRUE(Read({dir.Write("chart.ti3", kArgyllTi3)}, patches, error)) << error;
    ASSERT_EQ(patches.size(), 3u);
    // The name comes from SAMPLE_ID, not from the more readable SAMPLE_LOC beside it, which holds
    // A1.
    EXPECT_EQ(patches[0].name, "1");
    // 95.5 on 0..100 becomes 0.955; taken as 0..255 it would be about 0.375.
    EXPECT_DOUBLE_EQ(patches[0].rgb[0], 0.955);
    EXPECT_DOUBLE_EQ(patches[0].rgb[1], 0.9625);
    EXPECT_DOUBLE_EQ(patches[0].rgb[2], 0.94);
    // The file's 0.01 is divided by 100, so a value near black must survive without being rounded
    // to zero.
    EXPECT_DOUBLE_EQ(patches[2].rgb[1], 0.0001);
    // D50 white XYZ is L* 100, a* b* 0.
    EXPECT_NEAR(patches[0].lab[0], 100.0, 1e-3);
    // The bound is looser than for L* because the white is given to two decimals. An error of
    // 0.005 in X of 96.42 moves a* by about 500 / 3 * 0.005 / 96.42, or 0.009.
    EXPECT_NEAR(patches[0].lab[1], 0.0, 1e-2);
    EXPECT_NEAR(patches[0].lab[2], 0.0, 1e-2);
    // The cube root of 0.184186 is about 0.569, and 116 * 0.569 - 16 is 50, so this checks the
    // cube root branch away from white.
    EXPECT_NEAR(patches[1].lab[0], 50.0, 1e-3); // Y 18.4186
    EXPECT_NE(patches[0].source.find("chart.ti3"), std::string::npos);
}

TEST(MeasurementFiles, SheetTypeDecidesTheScaleWhateverTheName) {
    // A CTI3 sheet is on 0..100 even when the file is not called .ti3, and
    // a CGATS.17 sheet on 0..255.
    TempDir dir;
    // Both reads below use this vector. The second must replace the three patches of the first,
    // which the size of 2 shows.
    std::vector<Patch> patches;
    std::string error;
    ASSERT_TRUE(Read({dir.Write("chart.txt", kArgyllTi3)}, patches, error)) << error;
    EXPECT_DOUBLE_EQ(patches[0].rgb[0], 0.955);
    ASSERT_TRUE(Read({dir.Write("scan.cgats", kCgats17)}, patches, error)) << error;
    ASSERT_EQ(patches.size(), 2u);
    // Without a SAMPLE_ID field the name is taken from SAMPLE_NAME.
    EXPECT_EQ(patches[0].name, "GS0");
    EXPECT_DOUBLE_EQ(patches[0].rgb[0], 1.0);
    EXPECT_DOUBLE_EQ(patches[0].rgb[2], 245.5 / 255.0);
    EXPECT_DOUBLE_EQ(patches[0].lab[0], 96.5);
    EXPECT_DOUBLE_EQ(patches[0].lab[1], -0.25);
    EXPECT_DOUBLE_EQ(patches[1].lab[0], 5.0);
}

TEST(MeasurementFiles, ScaleGivenOverridesTheGuess) {
    TempDir dir;
    std::vector<Patch> patches;
    std::string error;
    // The scale given wins over the CTI3 sheet type, so 95.5 reads as about 0.375 here and not as
    // 0.955.
    ASSERT_TRUE(Read({dir.Write("chart.ti3", kArgyllTi3)}, patches, error, 255)) << error;
    EXPECT_DOUBLE_EQ(patches[0].rgb[0], 95.5 / 255.0);
    // 0..255 data read as 0..100 is out of range, not quietly clipped.
    EXPECT_FALSE(Read({dir.Write("scan.txt", kCgats17)}, patches, error, 100));
    // GS0 is the first row and its 255 the first value over 100, so the message names the field,
    // the patch, the value and the range in force.
    EXPECT_NE(error.find("RGB_R of patch GS0 is 255, outside 0..100"), std::string::npos) << error;
    // A scale other than 100 or 255 is refused outright and is not used as a divisor.
    EXPECT_FALSE(Read({dir.Write("scan.txt", kCgats17)}, patches, error, 50));
    EXPECT_NE(error.find("100 or 255"), std::string::npos) << error;
}

TEST(MeasurementFiles, RgbFileJoinedToReferenceFileByName) {
    TempDir dir;
    const std::string rgb = dir.Write("scan.txt", kRgbOnly), reference = dir.Write("target.it8", kIt8Reference);
    std::vector<Patch> patches;
    std::string error;
    // The role of a file follows from the fields it holds and not from its place in the list, so
    // both orders must give the same patches.
    for (const auto &order : {std::vector<std::string>{rgb, reference}, std::vector<std::string>{reference, rgb}}) {
        ASSERT_TRUE(Read(order, patches, error)) << error;
        // The reference has three patches and the scan two. A01 has no scan and is dropped without
        // an error; only the opposite case, a scan without a reference, is refused.
        ASSERT_EQ(patches.size(), 2u);
        // SAMPLE_ID 1, 2 match nothing; SAMPLE_NAME A2 matches A02.
        EXPECT_EQ(patches[0].name, "1");
        // RGB comes from the scan's row 1 and Lab from the reference's A02. The patch keeps its
        // SAMPLE_ID as its name although the match was made through SAMPLE_NAME.
        EXPECT_DOUBLE_EQ(patches[0].rgb[1], 150.0 / 255.0);
        EXPECT_DOUBLE_EQ(patches[0].lab[0], 60.0);
        EXPECT_DOUBLE_EQ(patches[0].lab[2], 30.0);
        // GS0 finds GS00: zero padding is ignored when names are compared.
        EXPECT_DOUBLE_EQ(patches[1].lab[0], 95.0);
        // The source is the file the RGB came from, even when the reference was listed first.
        EXPECT_EQ(patches[1].source, rgb);
    }
    // A patch the reference lacks is named.
    std::string unmatched = kRgbOnly;
    // Only the SAMPLE_NAME changes, so row 2 now matches by neither of its names. The message
    // below gives ZZ9, the SAMPLE_NAME, rather than the SAMPLE_ID 2.
    unmatched.replace(unmatched.find("GS0"), 3, "ZZ9");
    EXPECT_FALSE(Read({dir.Write("other.txt", unmatched), reference}, patches, error));
    EXPECT_NE(error.find("patch ZZ9 has no reference"), std::string::npos) << error;
}

TEST(MeasurementFiles, CompleteFilesAreMerged) {
    TempDir dir;
    // Each of these files has both RGB and a reference, so they are appended and not joined by
    // name, and no name has to match across them.
    const std::string a = dir.Write("a.ti3", kArgyllTi3), b = dir.Write("b.txt", kCgats17);
    std::vector<Patch> patches;
    std::string error;
    ASSERT_TRUE(Read({a, b}, patches, error)) << error;
    // Three patches from the first file and two from the second, in the order of the paths, so
    // index 3 is the first row of the second file.
    ASSERT_EQ(patches.size(), 5u);
    EXPECT_EQ(patches[0].source, a);
    EXPECT_EQ(patches[3].source, b);
    // Each file keeps its own scale.
    EXPECT_DOUBLE_EQ(patches[0].rgb[0], 0.955);
    // 255 divided by 255. Had the first file's 0..100 been carried over, this value would have
    // been refused as out of range.
    EXPECT_DOUBLE_EQ(patches[3].rgb[0], 1.0);
}

TEST(MeasurementFiles, CalibrationTableAfterTheDataIsLeftAlone) {
    // Argyll may append a table of per-channel calibration: RGB, no reference.
    const std::string text = std::string(kArgyllTi3) +
                             "\nCAL    \n\nKEYWORD \"DEVICE_CLASS\"\nDEVICE_CLASS \"INPUT\"\n"
                             "NUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nRGB_I RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\n"
                             "NUMBER_OF_SETS 2\nBEGIN_DATA\n0 0 0 0\n1 1 1 1\nEND_DATA\n";
    TempDir dir;
    std::vector<Patch> patches;
    std::string error;
    // The added table has RGB fields and no reference. Treated as measurements it would add two
    // patches or make the whole file fail.
    ASSERT_TRUE(Read({dir.Write("chart.ti3", text)}, patches, error)) << error;
    ASSERT_EQ(patches.size(), 3u);
    EXPECT_DOUBLE_EQ(patches[2].rgb[2], 0.03);
}

TEST(MeasurementFiles, ReaderPitfallsAreRefused) {
    // The reader returns 0 for each of these; they must not become patches.
    struct Case {
        // Put in as RGB_R of patch A2. 1.0e999 has a decimal point, so it is taken as a number and
        // overflows to infinity. 1e999 and 1e-2 have none and are refused for their form, even
        // though 1e-2 is an ordinary 0.01.
        const char *value;
        // A part of the error that tells the reasons apart, so that a value refused for the wrong
        // reason still fails the test.
        const char *message;
    } cases[] = {
        {"0,5", "decimal comma"},
        {"12,25", "decimal comma"},
        {"inf", "not finite"},
        {"-inf", "not finite"},
        {"nan", "not finite"},
        {"1.0e999", "not finite"},
        {"1e999", "exponent after a decimal point"},
        {"1e-2", "exponent after a decimal point"},
        {"\"\"", "missing"},
        {"abc", "not a number"},
        {"-3", "outside 0..255"},
        {"300", "outside 0..255"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        // Fresh for each case, so that the check for emptiness below speaks of this read alone.
        std::vector<Patch> patches;
        std::string error;
        EXPECT_FALSE(Read({dir.Write("bad.txt", OneValue(c.value))}, patches, error)) << c.value;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.value << ": " << error;
        EXPECT_NE(error.find("bad.txt"), std::string::npos) << error;
        // A1 was good, but one bad value refuses the whole file and no part of it is handed over.
        EXPECT_TRUE(patches.empty());
    }
    // A row cut short lacks its last values.
    std::string shortRow = OneValue("5");
    // 17 is the length of the row searched for. The shortened row still has its LAB_L of 50, so
    // LAB_A is the first value missing and the one the message must name.
    shortRow.replace(shortRow.find("A2 5 20 30 50 0 0"), 17, "A2 5 20 30 50");
    std::vector<Patch> patches;
    std::string error;
    EXPECT_FALSE(Read({dir.Write("short.txt", shortRow)}, patches, error));
    EXPECT_NE(error.find("LAB_A of patch A2 is missing"), std::string::npos) << error;
    // Found by fuzzing: a file of 215 bytes declaring 8 666 666 rows and
    // holding no data made the reader obtain memory for all of them.
    std::string claimsRows = OneValue("5");
    // The replacement runs to the end of the text, so BEGIN_DATA and both rows go too and the file
    // ends at its claim.
    claimsRows.replace(claimsRows.find("NUMBER_OF_SETS 2"), std::string::npos, "NUMBER_OF_SETS 8666666\n");
    EXPECT_FALSE(Read({dir.Write("claims.txt", claimsRows)}, patches, error));
    EXPECT_NE(error.find("claims.txt: NUMBER_OF_SETS is 8666666, more rows than the file holds"), std::string::npos)
        << error;
    // Found by fuzzing: a field count raised after the data format made
    // Little CMS read past its field names and crash.
    std::string raisedCount = OneValue("5");
    // 16 is the length of the text replaced. The format above lists seven names, so a count of 9
    // would reach two past them. The keyword is in lower case here because the check has to hold
    // whatever the case.
    raisedCount.replace(raisedCount.find("NUMBER_OF_SETS 2"), 16, "number_of_fields 9\nNUMBER_OF_SETS 2");
    EXPECT_FALSE(Read({dir.Write("fields.txt", raisedCount)}, patches, error));
    EXPECT_NE(error.find("fields.txt: NUMBER_OF_FIELDS after the data format of its table"), std::string::npos)
        << error;
    // And the control: a good value reads.
    EXPECT_TRUE(Read({dir.Write("good.txt", OneValue("+5"))}, patches, error)) << error;
    // A leading plus sign is accepted, and A2 is the second patch.
    EXPECT_DOUBLE_EQ(patches[1].rgb[0], 5.0 / 255.0);
}

TEST(MeasurementFiles, FilesWithoutTheFieldsAreRefused) {
    // Declares four fields, which fits the first three cases. The cases with six and seven fields
    // spell out their own header, since a wrong count would be a different fault.
    const std::string header = "CGATS.17\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\n";
    struct Case {
        std::string text;
        const char *message;
    } cases[] = {
        {header + "SAMPLE_ID LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\nA1 1 2 3\nEND_DATA\n",
         "no RGB fields"},
        {header + "SAMPLE_ID RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\nA1 1 2 3\nEND_DATA\n",
         "no reference fields"},
        {header + "SAMPLE_ID CMYK_C CMYK_M CMYK_Y\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\nA1 1 2 3\nEND_DATA\n",
         "no RGB fields (RGB_R, RGB_G, RGB_B) and no reference fields"},
        {"CGATS.17\nNUMBER_OF_FIELDS 6\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
         "NUMBER_OF_SETS 1\nBEGIN_DATA\nA1 1 2 3 4 5\nEND_DATA\n",
         "has some RGB fields but not RGB_B"},
        {"CGATS.17\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B\n"
         "END_DATA_FORMAT\nNUMBER_OF_SETS 0\nBEGIN_DATA\nEND_DATA\n",
         ""},
        {"this is not a CGATS file\n", "not a readable CGATS file"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        std::vector<Patch> patches;
        std::string error;
        // A table with all its fields but no rows counts as a failure too, not as a successful
        // read of nothing.
        EXPECT_FALSE(Read({dir.Write("f.txt", c.text)}, patches, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Position 0 means the message starts with the full path, so a user who gave several files
        // can tell which one is at fault.
        EXPECT_EQ(error.find(dir.Path() + "/f.txt"), 0u) << error;
    }
    std::vector<Patch> patches;
    std::string error;
    EXPECT_FALSE(Read({dir.Path() + "/absent.ti3"}, patches, error));
    EXPECT_NE(error.find("absent.ti3: cannot open"), std::string::npos) << error;
    // A path that exists but is a directory gets its own message, apart from a file that cannot be
    // opened.
    EXPECT_FALSE(Read({dir.Path()}, patches, error));
    EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
    // An empty list of paths is an error, so a caller never gets success with no patches from it.
    EXPECT_FALSE(Read({}, patches, error));
}

TEST(ReferenceFile, ReadsNamesAsWritten) {
    TempDir dir;
    std::vector<Patch> references;
    std::string error;
    ASSERT_TRUE(ReadReferenceFile(dir.Write("target.it8", kIt8Reference), references, error)) << error;
    ASSERT_EQ(references.size(), 3u);
    // The padding stays in the name. It is ignored only when a scan is matched to a reference, as
    // GS0 is to GS00 above.
    EXPECT_EQ(references[0].name, "A01");
    EXPECT_EQ(references[2].name, "GS00");
    EXPECT_DOUBLE_EQ(references[1].lab[1], -5.0);
    // The file has no RGB, so rgb stays at zero. A zero here means no measurement and not a black
    // one.
    EXPECT_EQ(references[1].rgb[0], 0.0);
    // Reference from XYZ.
    ASSERT_TRUE(ReadReferenceFile(dir.Write("chart.ti3", kArgyllTi3), references, error)) << error;
    // The chart holds RGB as well, which does not matter here: its XYZ is converted to Lab in the
    // same way as for measurements. The earlier IT8 patches are replaced.
    EXPECT_NEAR(references[0].lab[0], 100.0, 1e-3);
    EXPECT_FALSE(ReadReferenceFile(dir.Write("rgb.txt", kRgbOnly), references, error));
    EXPECT_NE(error.find("no reference fields"), std::string::npos) << error;
}

TEST(ReferenceFile, ArgyllColorCheckerMatchesTheBuiltInValues) {
    const char *path = "/usr/share/color/argyll/ref/ColorChecker.cie";
    // The file belongs to an Argyll installation, so its absence skips the test and does not fail
    // it.
    if (!std::ifstream(path))
        GTEST_SKIP() << path << " is not installed";
    std::vector<Patch> references;
    std::string error;
    ASSERT_TRUE(ReadReferenceFile(path, references, error)) << error;
    const std::vector<Patch> builtIn = ColorChecker24();
    // Must stop the test on a mismatch, because the loop indexes both lists by the length of the
    // built-in one.
    ASSERT_EQ(references.size(), builtIn.size());
    for (std::size_t i = 0; i < builtIn.size(); ++i) {
        // Compared index by index, so the built-in chart must keep the file's order and spelling
        // of names as well as its values.
        EXPECT_EQ(references[i].name, builtIn[i].name);
        for (int c = 0; c < 3; ++c)
            EXPECT_DOUBLE_EQ(references[i].lab[c], builtIn[i].lab[c]) << builtIn[i].name;
    }
}

TEST(Ti3Writer, ReadsBackAsWritten) {
    std::vector<Patch> written = It8LikeTarget(60, 9);
    // Has to come before the edits below, since it fills in the rgb of every patch and would
    // overwrite them.
    ScanPatches(DefaultFlatbed(), written, 0.003, 2);
    // A blank separates values in CGATS, so this name survives only if it is written in quotes.
    written[5].name = "with space";
    // This and the next patch sit exactly on the ends of the range, which must not be refused as
    // outside it on the way back.
    written[6].rgb[0] = 0.0;
    written[7].rgb[1] = 1.0;
    // On the file's 0..100 scale this is 0.00001, which printf's %g would write as 1e-05.
    written[8].rgb[2] = 1e-7; // written without an exponent, which the reader would garble
    TempDir dir;
    const std::string path = dir.Path() + "/out.ti3";
    std::string error;
    ASSERT_TRUE(WriteTi3(path, written, error)) << error;
    std::vector<Patch> read;
    ASSERT_TRUE(Read({path}, read, error)) << error;
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].name, written[i].name);
        for (int c = 0; c < 3; ++c) {
            // The reader keeps ten significant digits.
            EXPECT_NEAR(read[i].rgb[c], written[i].rgb[c], 1e-10) << i;
            // Looser than for RGB because the file carries XYZ. a* is 500 times a difference of
            // cube roots, so a rounding in the tenth digit of X or Y comes back enlarged.
            EXPECT_NEAR(read[i].lab[c], written[i].lab[c], 1e-8) << i;
        }
    }
    std::string text;
    {
        std::ifstream in(path);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_NE(text.find("XYZ_X"), std::string::npos);
    ASSERT_NE(text.find("DEVICE_CLASS"), std::string::npos);
    // Searches the whole file, so a small number written in exponent form anywhere fails, not just
    // the one planted in patch 8.
    EXPECT_EQ(text.find("e-"), std::string::npos);
}

TEST(Ti3Writer, RefusesWhatCannotBeReadBack) {
    TempDir dir;
    const std::string path = dir.Path() + "/out.ti3";
    std::vector<Patch> patches = ColorChecker24();
    std::string error;
    // A quote inside the name would end the quoted string early and shift the values after it.
    patches[3].name = "bad\"name";
    EXPECT_FALSE(WriteTi3(path, patches, error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
    // Any name that can be written will do. It clears the first fault so that the next refusal can
    // come only from the NaN.
    patches[3].name = "D4";
    patches[4].rgb[1] = std::nan("");
    EXPECT_FALSE(WriteTi3(path, patches, error));
    EXPECT_NE(error.find("not finite"), std::string::npos) << error;
    // An empty list is refused as well, in line with the reader, which does not accept a table
    // without rows.
    EXPECT_FALSE(WriteTi3(path, {}, error));
    // The path is new in this directory, so a file here would have been left by one of the three
    // refused calls.
    EXPECT_FALSE(std::ifstream(path)) << "nothing written on a refusal";
}

} // namespace
} // namespace tintara::measure
