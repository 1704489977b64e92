// The profile file changes between the loader's open test and its reads:
// deleted, replaced by another profile, or replaced by something that is not
// a regular file. Every value is read by path, so the reads see what is
// there then; a missing or non-regular file reads as if every key were
// missing, and nothing may block or read without end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "EngineState.h"
#include "FifoGuard.h"
#include "TempProfile.h"
#include "TraceCapture.h"
#include "TraceTrigger.h"
#include "EngineInternals.h"

using tintara::test::Fields;


using tintara::hostile::ExampleCoefficients;
using tintara::hostile::ExampleMatrix;
using tintara::hostile::ExampleProfile;
using tintara::hostile::ExpectSameState;
using tintara::hostile::FinishesWithoutAWriter;
using tintara::hostile::OtherProfile;
using tintara::hostile::TraceTrigger;
using tintara::test::TempDir;
using tintara::test::TraceCapture;

namespace {

const std::vector<std::string> kSuccessfulActivation = {"In SetTintaraFileName",
                                                        "",
                                                        "Class Init:Data Matrix Alloc Successfully",
                                                        "Load Color match data",
                                                        "In LoadTintaraData",
                                                        "OpenFile Success!",
                                                        "Out LoadTintaraData",
                                                        "Load Color Match Data Successfully",
                                                        "Prepare Color Match Table",
                                                        "In PrepareLinearTable",
                                                        "Out PrepareLinearTable",
                                                        "Out SetTintaraFileName"};

class ProfileRace : public ::testing::Test {
protected:
    // Activates engine with the example profile at path; on the trace line
    // trigger, change() alters the file. The trace must be that of a
    // successful activation.
    void ActivateWhileChanging(CTintaraEngine &engine, const std::string &trigger,
                               const std::function<void()> &change) {
        TraceTrigger seam(trigger, change);
        engine.SetTintaraFileName(path.c_str());
        EXPECT_TRUE(seam.Fired());
        std::vector<std::string> messages = seam.Messages();
        ASSERT_EQ(messages.size(), kSuccessfulActivation.size());
        messages[1] = "";
        EXPECT_EQ(messages, kSuccessfulActivation);
    }

    // An engine activated with first and then with content, for comparison.
    void Expect(CTintaraEngine &expected, const std::string &first, const std::string &content) {
        TraceCapture quiet;
        if (!first.empty())
            expected.SetTintaraFileName(dir.Write("first.ini", first).c_str());
        expected.SetTintaraFileName(dir.Write("expected.ini", content).c_str());
        ASSERT_EQ(Fields(expected).m_bReady, 1);
    }

    void Remove() { ASSERT_EQ(std::remove(path.c_str()), 0); }

    TempDir dir;
    std::string path = dir.Write("profile.ini", ExampleProfile());
};

} // namespace

TEST_F(ProfileRace, DeletedAfterTheOpenTestReadsAsAllKeysMissing) {
    // The curves of the earlier profile stay: the curve stage finds no points.
    CTintaraEngine engine, expected;
    {
        TraceCapture quiet;
        engine.SetTintaraFileName(dir.Write("other.ini", OtherProfile()).c_str());
    }
    ActivateWhileChanging(engine, "OpenFile Success!", [this] { Remove(); });
    Expect(expected, OtherProfile(), "");
    ExpectSameState(engine, expected);
    EXPECT_EQ(Fields(engine).m_nMatrixCount, 0);
    EXPECT_EQ(Fields(engine).m_coefG[3], 1.0f);
}

TEST_F(ProfileRace, ReplacedAfterTheOpenTestReadsTheReplacement) {
    const std::string replacement = dir.Write("replacement.ini", OtherProfile());
    CTintaraEngine engine, expected;
    ActivateWhileChanging(engine, "OpenFile Success!",
                          [&] { ASSERT_EQ(std::rename(replacement.c_str(), path.c_str()), 0); });
    Expect(expected, "", OtherProfile());
    ExpectSameState(engine, expected);
}

TEST_F(ProfileRace, DeletedBeforeTheCurveStageKeepsTheCurves) {
    CTintaraEngine engine, expected;
    ActivateWhileChanging(engine, "Out LoadTintaraData", [this] { Remove(); });
    Expect(expected, "", ExampleMatrix() + ExampleCoefficients());
    ExpectSameState(engine, expected);
    EXPECT_EQ(Fields(engine).m_nMatrixCount, 12);
}

// What takes the file's place after the open test is no regular file.
TEST_F(ProfileRace, ReplacedByANonRegularFileReadsAsAllKeysMissing) {
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;
    };
    const Case cases[] = {
        {"directory", [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
        {"FIFO", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        // Reading it as a file would never reach a line end or the end of file.
        {"link to /dev/zero", [](const std::string &p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        path = dir.Write("race" + std::to_string(index++) + ".ini", ExampleProfile());
        CTintaraEngine engine, expected;
        bool unblocked = FinishesWithoutAWriter(
            [&] {
                ActivateWhileChanging(engine, "OpenFile Success!", [&] {
                    Remove();
                    c.make(path);
                });
            },
            path);
        EXPECT_TRUE(unblocked) << "a read of the profile waited for a writer";
        Expect(expected, "", "");
        ExpectSameState(engine, expected);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}
