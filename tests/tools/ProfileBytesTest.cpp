// A profile read once: the schema's models are what the loader and info
// take, and what a tool applies is what it read, however the file changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ToolTestSupport.h"
#include "EngineFace.h"
#include "engine/TintaraEngine.h"
#include "filecorrect/FileCorrector.h"
#include "imageio/ImageIO.h"
#include "profile/info/ProfileInfo.h"

namespace {

using namespace tooltest;

// A profile of t terms whose every weight is nonzero, in memory.
tintara::ProfileBytes ProfileOfTerms(std::int32_t t) {
    tintara::ProfileBytes profile;
    profile.path = "T" + std::to_string(t) + ".ini";
    profile.opened = true;
    profile.bytes = "[Matrix]\n";
    for (std::int32_t i = 0; i < 3 * t; ++i)
        profile.bytes += "T" + std::to_string(i) + "=0.25\n";
    for (int c = 0; c < 3; ++c) {
        profile.bytes += std::string("[") + tintara::kCoefSections[c] + "]\n";
        for (int k = 0; k < tintara::kCoefCount; ++k)
            profile.bytes += tintara::kCoefLetters[c] + std::to_string(k) + (k == 1 ? "=1\n" : "=0\n");
    }
    return profile;
}

// Every term count up to the longest model's and one past: the loader
// takes exactly the table's, and info names each with its model and terms.
TEST(ProfileSchema, ModelTableIsWhatTheLoaderAndInfoTake) {
    const std::int32_t longest = tintara::kModels[tintara::kModelCount - 1].terms;
    std::size_t taken = 0;
    for (std::int32_t t = 1; t <= longest + 1; ++t) {
        const tintara::ProfileModel *model = tintara::FindModel(t);
        const tintara::ProfileBytes profile = ProfileOfTerms(t);
        CTintaraEngine engine;
        const CTintaraEngine::LoadOutcome outcome = engine.Activate(profile.Source());
        const tintara::info::ProfileInfo info = tintara::info::ExamineProfile(profile);
        EXPECT_EQ(outcome.result == CTintaraEngine::LoadResult::kLoaded, model != nullptr) << "T = " << t;
        EXPECT_EQ(info.refused, model == nullptr) << "T = " << t << ": " << info.reason;
        EXPECT_EQ(info.terms, t);
        if (!model)
            continue;
        ++taken;
        EXPECT_EQ(engine.TermCount(), t);
        EXPECT_EQ(tintara::TermNames(t).size(), static_cast<std::size_t>(t)) << model->name;
        EXPECT_STREQ(tintara::ModelName(t), model->name);
    }
    EXPECT_EQ(taken, tintara::kModelCount);
}

// The engines are made from the bytes read; the file replaced before the
// correction changes nothing in what is applied.
TEST(ProfileBytes, ReplacedProfileIsNotApplied) {
    ScratchDir dir;
    const std::string first = ExampleProfile("example.ini");
    const std::string path = dir.Path("profile.ini");
    WriteFileBytes(path, ReadFileBytes(first));
    const tintara::ProfileBytes profile = tintara::ReadProfileBytes(path);
    ASSERT_TRUE(profile.opened);

    std::vector<std::unique_ptr<tintara::Engine>> engines;
    std::string error;
    ASSERT_TRUE(tintara::filecorrect::ActivateEngines(profile, 2, engines, error)) << error;
    WriteFileBytes(path, ReadFileBytes(ExampleProfile("positive.ini")));

    std::vector<const tintara::Engine *> workers;
    for (auto &engine : engines)
        workers.push_back(engine.get());
    tintara::filecorrect::FileOptions options;
    options.quiet = true;
    tintara::filecorrect::FileCorrector corrector(workers, options);
    const Image image = RandomImage(29, 17, 8, 3, 3);
    const std::string input = dir.Path("in.tif");
    const std::string output = dir.Path("out.tif");
    WriteTiffDirect(input, image, TiffLayout{});
    ASSERT_TRUE(corrector.Correct(input, output, error)) << error;
    Image result;
    ASSERT_TRUE(tintara::imageio::ReadImage(output, result, error)) << error;
    EXPECT_EQ(result.pixels, ExportedPass(image, first, false));
    EXPECT_NE(result.pixels, ExportedPass(image, path, false)) << "the two profiles correct alike";
}

// A profile is a few kilobytes: the tools read files of up to 16 MiB (so
// that a mistaken path to a scan is not read whole into memory) and refuse
// a larger one, whatever it holds.
TEST(ProfileBytes, FilesOfUpTo16MiBAreRead) {
    ScratchDir dir;
    const std::string example = ReadFileBytes(ExampleProfile("example.ini"));
    const Image image = RandomImage(8, 8, 8, 3, 5);
    WritePnmDirect(dir.Path("in.ppm"), image);
    for (const std::size_t size : {std::size_t(16) << 20, (std::size_t(16) << 20) + 1}) {
        SCOPED_TRACE(size);
        // The example, then comment lines: the same profile to the engine.
        std::string padded = example + "\n";
        while (padded.size() < size) {
            const std::string line = "; " + std::string(70, 'x') + "\n";
            padded += line.substr(0, std::min(line.size(), size - padded.size()));
        }
        ASSERT_EQ(padded.size(), size);
        const std::string profile = dir.Path("padded.ini");
        WriteFileBytes(profile, padded);
        const tintara::ProfileBytes bytes = tintara::ReadProfileBytes(profile);
        const std::string output = dir.Path("out-" + std::to_string(size) + ".ppm");
        RunResult run = RunTool({"correct", "-q", "-p", profile, "-o", output, dir.Path("in.ppm")});
        if (size == std::size_t(16) << 20) {
            EXPECT_TRUE(bytes.opened);
            EXPECT_EQ(bytes.bytes.size(), size);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(PixelsOf(output), ExportedPass(image, ExampleProfile("example.ini"), false));
        } else {
            EXPECT_FALSE(bytes.opened);
            EXPECT_TRUE(bytes.tooLarge);
            EXPECT_TRUE(bytes.bytes.empty());
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(profile + ": profile refused: the file holds more than 16777216 bytes, far more than a profile"),
                      std::string::npos)
                << run.err;
            EXPECT_FALSE(FileExists(output));
            RunResult lint = RunTool({"lint", "--format", "json", profile});
            EXPECT_EQ(lint.status, 1);
            EXPECT_NE(lint.out.find("\"code\": \"too-large\""), std::string::npos) << lint.out;
        }
    }
}

} // namespace
