// The ICC export: what it writes, and how closely Little CMS applying it
// follows the engine.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <lcms2_plugin.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "TempProfile.h"
#include "profile/icc/ExportFidelity.h"
#include "profile/icc/IccExport.h"
#include "profile/compare/EngineColours.h"
#include "profile/compare/IccCheck.h"

namespace {

using namespace tintara;

std::string Example(const std::string &name) { return std::string(TINTARA_EXAMPLES_DIR) + "/" + name; }

// Each call writes to the name out.icc, so a caller that loops has to finish with one export
// before it asks for the next in the same folder.
std::string WriteIcc(const tintara::test::TempDir &dir, const std::string &profile, const icc::ExportSettings &settings) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    // A fatal ASSERT returns without a value and cannot stand in a function that returns a string,
    // so a failed export is recorded here and the test goes on.
    EXPECT_TRUE(icc::ExportIcc(profile, settings, bytes, error)) << error;
    return dir.Write("out.icc", std::string(bytes.begin(), bytes.end()));
}

// Gives "" for a tag that is absent or unreadable, so a comparison with the expected text then
// fails without a crash. The object from cmsReadTag belongs to the profile: it must not be freed
// here, and the profile must still be open.
std::string TextTag(cmsHPROFILE profile, cmsTagSignature tag) {
    const cmsMLU *mlu = static_cast<const cmsMLU *>(cmsReadTag(profile, tag));
    if (!mlu)
        return "";
    // A text longer than 255 characters would be cut to fit, so expected texts have to stay below
    // that.
    char text[256] = {};
    cmsMLUgetASCII(mlu, "en", "US", text, sizeof text);
    return text;
}

// The edits are applied in order, each to the result of the one before, and each changes only the
// first place where its text occurs. An edit whose text is not found fails the test and leaves the
// profile as it was, so a change to example.ini cannot quietly turn a case into a test of the
// unedited file.
std::string Edited(std::string text, const std::vector<std::pair<std::string, std::string>> &edits) {
    for (const auto &edit : edits) {
        const std::size_t at = text.find(edit.first);
        EXPECT_NE(at, std::string::npos) << edit.first;
        if (at != std::string::npos)
            text.replace(at, edit.first.size(), edit.second);
    }
    return text;
}

// The export's warning names the tables whose 16-bit steps the ICC cannot
// follow: those of 384 codes or more (an entry rising by 2 makes 257, by 3
// makes 513), the two largest, largest first.
TEST(IccExport, StepCausesNameTheTwoLargestStepsFirst) {
    const std::string example = tintara::test::ReadFile(Example("example.ini"));
    // Count and R are replaced in one edit because they have to agree: six points need twelve
    // integers.
    const std::pair<std::string, std::string> redSwings = {"Count=1 0 0\nR=128 140",
                                                           "Count=6 0 0\nR=30 200 60 10 100 250 140 20 190 240 230 100"};
    // 255 levels over about 33 inputs: steps of about 2000 codes.
    const std::pair<std::string, std::string> greenClamps = {"G0=0\nG1=1", "G0=-3.5\nG1=8"};
    // 4 levels an input: steps of 769 codes.
    const std::pair<std::string, std::string> blueSaturates = {"B0=0\nB1=1", "B0=0\nB1=4"};
    const std::string red = "the red tone curve falls between 26 and 48 and rises 71 levels at once from 0 to 1";
    // G0 = -3.5 and G1 = 8 give 0 at 3.5 / 8 = 0.4375 of the range, which is input 111.6, and 1 at
    // 4.5 / 8 = 0.5625, which is input 143.4. The table therefore stays at 0 up to 111 and is full
    // from 144.
    const std::string green = "the green input table stays at 0 up to input 111 and saturates at 255 from input 144";
    // With a slope of 4 the table is full at 255 / 4 = 63.75, so from input 64. With the slope of
    // 3 used below it is full at exactly 255 / 3 = 85.
    const std::string blue = "the blue input table saturates at 255 from input 64";
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> edits;
        std::vector<std::string> causes;
    };
    // The slopes 2 and 3 lie on either side of the limit: 257 codes is below 384 and names
    // nothing, 513 is above and names the table. The edits list blue before green and red, so the
    // expected order can only come from the size of the steps. In the last case blue still
    // saturates but is dropped, as red and green have the two larger steps.
    const std::vector<Case> cases = {
        {"the example", {}, {}},
        {"blue rises 2 levels an input", {{"B0=0\nB1=1", "B0=0\nB1=2"}}, {}},
        {"blue rises 3 levels an input", {{"B0=0\nB1=1", "B0=0\nB1=3"}},
         {"the blue input table saturates at 255 from input 85"}},
        {"blue alone", {blueSaturates}, {blue}},
        {"green and blue", {blueSaturates, greenClamps}, {green, blue}},
        {"all three", {blueSaturates, greenClamps, redSwings}, {red, green}},
    };
    tintara::test::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("steps.ini", Edited(example, c.edits));
        std::vector<std::string> causes;
        std::string error;
        ASSERT_TRUE(icc::StepCauses(path, causes, error)) << error;
        EXPECT_EQ(causes, c.causes);
    }
}

TEST(IccExport, WritesAVersion4InputProfile) {
    icc::ExportSettings settings;
    // This flag is what puts "(positive)" into the description checked below. The colour space is
    // left at its default, which the same text shows to be srgb.
    settings.positive = true;
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(icc::ExportIcc(Example("positive.ini"), settings, bytes, error)) << error;
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(profile, nullptr);
    EXPECT_GE(cmsGetProfileVersion(profile), 4.0);
    EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigInputClass);
    EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
    EXPECT_EQ(cmsGetPCS(profile), cmsSigXYZData);
    EXPECT_TRUE(cmsIsTag(profile, cmsSigAToB0Tag));
    EXPECT_TRUE(cmsIsTag(profile, cmsSigMediaWhitePointTag));
    EXPECT_EQ(TextTag(profile, cmsSigProfileDescriptionTag), "Tintara positive.ini (positive), srgb");
    EXPECT_NE(TextTag(profile, cmsSigCopyrightTag).find("positive.ini"), std::string::npos);
    // The pipeline belongs to the profile, so it is used before cmsCloseProfile and not freed.
    const cmsPipeline *lut = static_cast<const cmsPipeline *>(cmsReadTag(profile, cmsSigAToB0Tag));
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(cmsPipelineStageCount(lut), 5u); // curves, table, curves, matrix, curves
    cmsCloseProfile(profile);
}

// The type of a tag as written, from its first four bytes.
std::string TagType(cmsHPROFILE profile, cmsTagSignature tag) {
    // cmsReadTag turns a lut16Type and a lutAToBType table alike into a pipeline, so only the raw
    // bytes tell which form was written.
    char head[4] = {};
    // cmsReadRawTag returns the number of bytes it copied, cut to the size of the buffer. An
    // absent tag gives 0 and so an empty type.
    if (cmsReadRawTag(profile, tag, head, sizeof head) != sizeof head)
        return "";
    return std::string(head, sizeof head);
}

// Applications that read no version 4 get a version 2 profile with the
// version 2 forms of its tags: a lut16Type table, textDescriptionType and
// textType texts.
TEST(IccExport, WritesAVersion2InputProfile) {
    icc::ExportSettings settings;
    settings.version = 2;
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(icc::ExportIcc(Example("example.ini"), settings, bytes, error)) << error;
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(profile, nullptr);
    // A version 2 profile may carry a minor version such as 2.1 or 2.4, so a range is checked and
    // not one number.
    EXPECT_GE(cmsGetProfileVersion(profile), 2.0);
    EXPECT_LT(cmsGetProfileVersion(profile), 3.0);
    EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigInputClass);
    EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
    EXPECT_EQ(cmsGetPCS(profile), cmsSigXYZData);
    // The raw types are read before any of these tags is parsed. For a tag already parsed, Little
    // CMS would write it out anew from memory and not give the bytes of the file.
    EXPECT_EQ(TagType(profile, cmsSigAToB0Tag), "mft2");
    EXPECT_EQ(TagType(profile, cmsSigProfileDescriptionTag), "desc");
    EXPECT_EQ(TagType(profile, cmsSigCopyrightTag), "text");
    // Type signatures are four characters long and padded with blanks, so the blank at the end of
    // "XYZ " counts, as it does in "mAB " below.
    EXPECT_EQ(TagType(profile, cmsSigMediaWhitePointTag), "XYZ ");
    EXPECT_EQ(TextTag(profile, cmsSigProfileDescriptionTag), "Tintara example.ini, srgb");
    const cmsPipeline *lut = static_cast<const cmsPipeline *>(cmsReadTag(profile, cmsSigAToB0Tag));
    ASSERT_NE(lut, nullptr);
    // Little CMS adds a matrix stage for a lut16Type table only when its matrix is not the
    // identity, so three stages also show that the matrix does nothing.
    EXPECT_EQ(cmsPipelineStageCount(lut), 3u); // curves, table, curves
    cmsCloseProfile(profile);
    // The version 4 export keeps its own forms.
    ASSERT_TRUE(icc::ExportIcc(Example("example.ini"), icc::ExportSettings{}, bytes, error)) << error;
    profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(TagType(profile, cmsSigAToB0Tag), "mAB ");
    EXPECT_EQ(TagType(profile, cmsSigProfileDescriptionTag), "mluc");
    cmsCloseProfile(profile);
    // Version 3 lies between the two accepted numbers, which shows that the version is matched
    // exactly and not as a range.
    settings.version = 3;
    EXPECT_FALSE(icc::ExportIcc(Example("example.ini"), settings, bytes, error));
    EXPECT_NE(error.find("version 2 or 4"), std::string::npos) << error;
}

// Grid points a side of the A-to-B colour table, as Little CMS reads it.
unsigned ClutPoints(const std::vector<std::uint8_t> &bytes) {
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    EXPECT_NE(profile, nullptr);
    // The failure is already recorded. The 0 returned here, or after the loop when there is no
    // colour table, matches none of the expected sizes.
    if (!profile)
        return 0;
    unsigned points = 0;
    if (const auto *lut = static_cast<const cmsPipeline *>(cmsReadTag(profile, cmsSigAToB0Tag)))
        for (cmsStage *stage = cmsPipelineGetPtrToFirstStage(lut); stage; stage = cmsStageNext(stage))
            if (cmsStageType(stage) == cmsSigCLutElemType) {
                // The layout of a stage's data depends on its type, so the cast is valid only
                // after the test for cmsSigCLutElemType. nSamples holds the grid points of each
                // input channel.
                const auto *table = static_cast<const _cmsStageCLutData *>(cmsStageData(stage));
                EXPECT_EQ(table->Params->nSamples[0], table->Params->nSamples[2]);
                points = table->Params->nSamples[0];
            }
    // The stages and their data go with the profile, so the count has been copied into points
    // before this.
    cmsCloseProfile(profile);
    return points;
}

// 17 points a side unless told, 41 for version 2, whose table holds the
// output stage's steps too.
TEST(IccExport, ColourTablePointsOfEachVersion) {
    // An asked value of 0 stands for no choice and gives the default of the version. Any other
    // number is used as it is for both versions, down to 2 points a side. The defaults make 17 x
    // 17 x 17 = 4913 table entries for version 4 and 41 x 41 x 41 = 68921 for version 2.
    const struct {
        unsigned version, asked, expected;
    } cases[] = {{4, 0, 17}, {2, 0, 41}, {4, 9, 9}, {2, 9, 9}, {4, 2, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + ", asked " + std::to_string(c.asked));
        icc::ExportSettings settings;
        settings.version = c.version;
        settings.clutPoints = c.asked;
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(icc::ExportIcc(Example("example.ini"), settings, bytes, error)) << error;
        EXPECT_EQ(ClutPoints(bytes), c.expected);
    }
}

// The default for version lets a case leave it out, so four of the cases below run with version 4
// and the last asks for 2.
struct AccuracyCase {
    const char *profile;
    const char *space;
    unsigned version = 4;
};

// The targets: mean at most 0.1 and maximum at most 1 CIEDE2000 against
// the 16-bit pass, with the default table.
TEST(IccExport, FollowsTheEnginesSixteenBitPass) {
    tintara::test::TempDir dir;
    for (const AccuracyCase &c : {AccuracyCase{"example.ini", "srgb"}, AccuracyCase{"positive.ini", "srgb"},
                                  AccuracyCase{"positive.ini", "prophoto"}, AccuracyCase{"example.ini", "adobe-rgb"},
                                  AccuracyCase{"example.ini", "srgb", 2}}) {
        icc::ExportSettings settings;
        settings.version = c.version;
        // The export and the check must be given the same space. The check reads the engine's
        // output as colours of check.space, and a mismatch gives a mean above 1, as the next test
        // shows.
        ASSERT_TRUE(colour::ParseSpace(c.space, settings.space));
        std::string iccPath = WriteIcc(dir, Example(c.profile), settings);
        compare::IccCheckSettings check;
        check.space = c.space;
        check.randomColours = 20000;
        // Steps of 5 from 0 to 255 give 255 / 5 + 1 = 52 levels a channel, and so the 140608 grid
        // colours counted below.
        check.gridStep = 5;
        compare::IccCheckResult result;
        std::string error;
        ASSERT_TRUE(compare::CheckIcc(iccPath, Example(c.profile), check, result, error)) << error;
        SCOPED_TRACE(std::string(c.profile) + " in " + c.space + ", version " + std::to_string(c.version));
        EXPECT_EQ(result.random16.count, 20000u);
        EXPECT_EQ(result.grid16.count, 52u * 52u * 52u);
        EXPECT_LE(result.random16.mean, 0.1);
        EXPECT_LE(result.random16.max, 1.0);
        EXPECT_LE(result.grid16.mean, 0.1);
        EXPECT_LE(result.grid16.max, 1.0);
        // The 8-bit pass rounds its output to 8 bits, the ICC does not.
        EXPECT_LE(result.grid8.mean, 0.5);
        EXPECT_EQ(result.worst.size(), 5u);
        // The list of worst colours is drawn from the random colours of the 16-bit pass, so its
        // first entry matches that maximum and not the one of the grid.
        EXPECT_EQ(result.worst.front().delta, result.random16.max);
    }
}

TEST(IccExport, CheckSeesTheWrongProfile) {
    tintara::test::TempDir dir;
    std::string iccPath = WriteIcc(dir, Example("example.ini"), icc::ExportSettings{});
    compare::IccCheckSettings check;
    check.randomColours = 5000;
    // Steps of 51 give only 6 levels a channel, 216 grid colours. That is enough here, as the
    // difference sought is ten times the accuracy target.
    check.gridStep = 51;
    compare::IccCheckResult result;
    std::string error;
    // A poor match is no error: CheckIcc returns true and tells of it through the statistics.
    // False is kept for input that cannot be compared.
    ASSERT_TRUE(compare::CheckIcc(iccPath, Example("positive.ini"), check, result, error)) << error;
    EXPECT_GT(result.random16.mean, 1.0);
    // The same ICC taken as ProPhoto RGB is far off too.
    check.space = "prophoto";
    ASSERT_TRUE(compare::CheckIcc(iccPath, Example("example.ini"), check, result, error)) << error;
    EXPECT_GT(result.random16.mean, 1.0);
}

TEST(IccExport, Errors) {
    tintara::test::TempDir dir;
    // Two entries make no full group of three and so no term. The coefficients are in order, which
    // leaves the matrix as the only reason to refuse.
    std::string refused = dir.Write("refused.ini", "[Matrix]\nT0=1\nT1=1\n" + tintara::test::IdentityCoefficients());
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(icc::ExportIcc(refused, icc::ExportSettings{}, bytes, error));
    EXPECT_NE(error.find("refuses the profile"), std::string::npos) << error;
    EXPECT_FALSE(icc::ExportIcc(dir.Path() + "/none.ini", icc::ExportSettings{}, bytes, error));
    EXPECT_NE(error.find("the file does not open"), std::string::npos) << error;
    icc::ExportSettings tiny;
    // One point a side leaves no interval to interpolate over. Two is the smallest size the tests
    // export.
    tiny.clutPoints = 1;
    EXPECT_FALSE(icc::ExportIcc(Example("example.ini"), tiny, bytes, error));

    compare::IccCheckResult result;
    // The name ends in .icc, so the refusal has to come from the contents.
    std::string notIcc = dir.Write("not.icc", "[Matrix]\n");
    EXPECT_FALSE(compare::CheckIcc(notIcc, Example("example.ini"), {}, result, error));
    EXPECT_NE(error.find("not an ICC profile"), std::string::npos) << error;
    // A folder is turned away as no regular file, before its contents could matter.
    EXPECT_FALSE(compare::CheckIcc(dir.Path(), Example("example.ini"), {}, result, error));
    EXPECT_NE(error.find("cannot open it as a regular file"), std::string::npos) << error;
    // Found by fuzzing: Little CMS opens this damaged profile and gives NaN
    // for some colours, which made every statistic of the check NaN.
    const std::string damaged = std::string(TINTARA_FUZZ_CORPUS_DIR) + "/icc_file/damaged-gives-nan-lab.icc";
    // The check fails as a whole at such a colour and does not skip it. The expected message stops
    // after "RGB ", so the test does not depend on which colour is met first.
    EXPECT_FALSE(compare::CheckIcc(damaged, Example("example.ini"), {}, result, error));
    EXPECT_NE(error.find(damaged + ": the ICC profile gives no colour (not a finite CIELAB) for RGB "),
              std::string::npos)
        << error;
#if !defined(_WIN32)
    // Opening a FIFO would wait for a writer.
    const std::string fifo = dir.Path() + "/fifo.icc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(compare::CheckIcc(fifo, Example("example.ini"), {}, result, error));
    EXPECT_NE(error.find("cannot open it as a regular file"), std::string::npos) << error;
#endif
}

TEST(IccExport, ColourSpaceGivenRecordedOrDefault) {
    tintara::test::TempDir dir;
    // These profiles have no usable matrix, so resolving the space must work without the engine
    // accepting the profile.
    std::string recorded = dir.Write("recorded.ini", "[Tintara]\nSpace=prophoto\n");
    std::string unknown = dir.Write("unknown.ini", "[Tintara]\nSpace=cmyk\n");
    std::string none = dir.Write("none.ini", "[Matrix]\n");
    colour::Space space;
    std::string error;
    // An empty name means that no space was given, so the one recorded in the profile counts.
    ASSERT_TRUE(compare::ResolveSpace("", recorded, space, error));
    EXPECT_EQ(space, colour::Space::ProPhoto);
    // A space that is given wins over the recorded one.
    ASSERT_TRUE(compare::ResolveSpace("adobe-rgb", recorded, space, error));
    EXPECT_EQ(space, colour::Space::AdobeRgb);
    // With nothing given and nothing recorded, sRGB is used.
    ASSERT_TRUE(compare::ResolveSpace("", none, space, error));
    EXPECT_EQ(space, colour::Space::Srgb);
    // A recorded name that is not known is an error. Falling back to sRGB here would give wrong
    // colours without a word.
    EXPECT_FALSE(compare::ResolveSpace("", unknown, space, error));
    EXPECT_NE(error.find("'cmyk'"), std::string::npos) << error;
    // What is wrong, not the flag that mends it: that is the program's to name.
    EXPECT_EQ(error.find("--"), std::string::npos) << error;
    // This is true only for a record that is there and not known. A profile without a record
    // counts as having no unknown space.
    EXPECT_TRUE(compare::RecordsUnknownSpace(unknown));
    EXPECT_FALSE(compare::RecordsUnknownSpace(recorded));
    EXPECT_FALSE(compare::RecordsUnknownSpace(none));
    // The default covers an absent name only: a wrong name that was given is refused, even though
    // nothing is recorded.
    EXPECT_FALSE(compare::ResolveSpace("rgb", none, space, error));
}

} // namespace
