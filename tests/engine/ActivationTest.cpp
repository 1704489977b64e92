/*
 * Checks what activating a profile does to an engine: the trace lines and their order, the ready
 * flag, and the tone tables left behind. Most tests load a good profile, then one that is absent,
 * refused or without curves, and look at the engine's fields through Fields(); a second engine
 * that saw only the good profile often serves as the reference. A failed activation clears
 * readiness but leaves the tables as they were, so the two are checked apart. The last test runs
 * the same profiles through tintara::Engine and holds its returned refusals against the traced
 * lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "TempProfile.h"
#include "TraceCapture.h"
#include "engine/TintaraEngine.h"
#include "EngineInternals.h"

using tintara::test::Fields;


using tintara::test::TempDir;
using tintara::test::TraceCapture;

namespace {

// Twelve matrix entries, the 12 that m_nMatrixCount is compared with below. Each channel has one
// control point off the identity line (red pairs 128 with 160), so a rebuilt curve can be told
// from a fresh one.
const char kProfile[] = "[Matrix]\nT0=1\nT1=1e-50\nT2=1e-50\nT3=0.1\nT4=1e-50\nT5=1\nT6=1e-50\nT7=0.1\n"
                        "T8=1e-50\nT9=1e-50\nT10=1\nT11=0.1\n"
                        "[CurvePoint]\nCount=1 1 1\nR=128 160\nG=100 90\nB=60 80\n";

// The whole sequence is compared, so an added, dropped or reordered trace line fails the tests.
// The path must come back entire in the second line; tests that compare that line take their paths
// from WriteShort or ShortPath.
std::vector<std::string> SuccessfulActivation(const std::string &path) {
    return {"In SetTintaraFileName",
            "Color Match Profile Name =" + path,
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
}

// A file that does not open ends the load without "Out LoadTintaraData", whereas a refused matrix
// count still traces that line.
std::vector<std::string> FailedActivation(const std::string &path) {
    return {"In SetTintaraFileName",
            "Color Match Profile Name =" + path,
            "Class Init:Data Matrix Alloc Successfully",
            "Load Color match data",
            "In LoadTintaraData",
            "OpenFile Failed!",
            "Out SetTintaraFileName"};
}

// Compares 256 bytes of each of the six tables and nothing else: the ready flag, matrix count and
// profile name can differ between engines that pass, so callers check those separately.
bool SameTables(const CTintaraEngine &a, const CTintaraEngine &b) {
    return std::memcmp(Fields(a).m_linearR, Fields(b).m_linearR, 256) == 0 &&
           std::memcmp(Fields(a).m_linearG, Fields(b).m_linearG, 256) == 0 &&
           std::memcmp(Fields(a).m_linearB, Fields(b).m_linearB, 256) == 0 && std::memcmp(Fields(a).m_curveR, Fields(b).m_curveR, 256) == 0 &&
           std::memcmp(Fields(a).m_curveG, Fields(b).m_curveG, 256) == 0 && std::memcmp(Fields(a).m_curveB, Fields(b).m_curveB, 256) == 0;
}

// Shared by every call of OnlyOneStore, so it must be set to 0 before an engine is built with it;
// otherwise even the first request gets null.
int storesHandedOut = 0;
float *OnlyOneStore(std::size_t count) { return storesHandedOut++ == 0 ? new float[count] : nullptr; }

} // namespace

TEST(Activation, FreshEngineIsNotReadyWithIdentityToneTables) {
    CTintaraEngine engine;
    EXPECT_EQ(Fields(engine).m_bReady, 0);
    ASSERT_NE(Fields(engine).m_pMatrix, nullptr);
    ASSERT_NE(Fields(engine).m_pTerms, nullptr);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(Fields(engine).m_curveR[i], i);
        EXPECT_EQ(Fields(engine).m_curveG[i], i);
        EXPECT_EQ(Fields(engine).m_curveB[i], i);
    }
    // Starting the capture after construction keeps the constructor's lines out of the comparison
    // below.
    TraceCapture capture;
    std::uint8_t pixel[3] = {1, 2, 3};
    EXPECT_EQ(engine.TintaraFun(pixel, 1, 1, 0), 0);
    // The reason is traced after the "Out" line, and this order is part of what is checked.
    EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"In TintaraFun", "Out TintaraFun Return FASLE",
                                                            "Tintara Table Not Ready"}));
}

TEST(Activation, TraceSequencesOfSuccessAndFailure) {
    TempDir dir;
    std::string good = dir.WriteShort("good.ini", kProfile);
    std::string absent = dir.ShortPath() + "/absent.ini";
    CTintaraEngine engine;
    TraceCapture capture;

    // The engine was built before the capture began, so the "Class Init" line expected here is
    // traced by the activation itself.
    engine.SetTintaraFileName(good.c_str());
    EXPECT_EQ(capture.Messages(), SuccessfulActivation(good));
    EXPECT_EQ(Fields(engine).m_bReady, 1);
    EXPECT_EQ(Fields(engine).m_strProfile, good);

    // A path that names no file leaves the engine not ready, even after a success.
    capture.Clear();
    engine.SetTintaraFileName(absent.c_str());
    EXPECT_EQ(capture.Messages(), FailedActivation(absent));
    EXPECT_EQ(Fields(engine).m_bReady, 0);

    capture.Clear();
    // A failed activation is not final: the same engine accepts the good profile again and traces
    // the full sequence.
    engine.SetTintaraFileName(good.c_str());
    EXPECT_EQ(capture.Messages(), SuccessfulActivation(good));
    EXPECT_EQ(Fields(engine).m_bReady, 1);
}

TEST(Activation, RefusedMatrixCountLeavesTheEngineNotReadyWithItsTables) {
    TempDir dir;
    std::string good = dir.Write("good.ini", kProfile);
    // Fifteen entries would be three rows of five. The file also carries a steep red point, 10 to
    // 250, which would show in the tables if any of a refused profile were applied.
    std::string five = dir.WriteShort("five.ini", "[Matrix]\nT0=1\nT1=1\nT2=1\nT3=1\nT4=1\nT5=1\nT6=1\nT7=1\n"
                                             "T8=1\nT9=1\nT10=1\nT11=1\nT12=1\nT13=1\nT14=1\n"
                                             "[CurvePoint]\nCount=1 0 0\nR=10 250\n");
    CTintaraEngine engine, reference;
    engine.SetTintaraFileName(good.c_str());
    reference.SetTintaraFileName(good.c_str());
    TraceCapture capture;
    engine.SetTintaraFileName(five.c_str());
    EXPECT_EQ(
        capture.Messages(),
        (std::vector<std::string>{"In SetTintaraFileName", "Color Match Profile Name =" + five,
                                  "Class Init:Data Matrix Alloc Successfully", "Load Color match data",
                                  "In LoadTintaraData", "OpenFile Success!", "Unsupported Matrix Count 15",
                                  "Out LoadTintaraData", "Out SetTintaraFileName"}));
    EXPECT_EQ(Fields(engine).m_bReady, 0);
    // Still the good profile's 12, not the refused 15: the count is left alone along with the
    // tables.
    EXPECT_EQ(Fields(engine).m_nMatrixCount, 12);
    EXPECT_TRUE(SameTables(engine, reference));
    std::uint8_t pixel[3] = {1, 2, 3};
    EXPECT_EQ(engine.TintaraFun(pixel, 1, 1, 0), 0);
}

TEST(Activation, NullPathIsTakenAsEmpty) {
    CTintaraEngine engine;
    TraceCapture capture;
    engine.SetTintaraFileName(nullptr);
    EXPECT_EQ(capture.Messages(), FailedActivation(""));
    EXPECT_EQ(Fields(engine).m_strProfile, "");
}

TEST(Activation, FailedLoadKeepsTablesAndRepeatedProfileGivesTheSameTables) {
    TempDir dir;
    std::string good = dir.Write("good.ini", kProfile);
    CTintaraEngine once, twice;
    once.SetTintaraFileName(good.c_str());
    twice.SetTintaraFileName(good.c_str());
    twice.SetTintaraFileName(good.c_str());
    // Loading twice must equal loading once, so curves can't be built on top of those already
    // there.
    EXPECT_TRUE(SameTables(once, twice));
    EXPECT_NE(Fields(once).m_curveR[128], 128); // the curve really was rebuilt

    twice.SetTintaraFileName((dir.Path() + "/absent.ini").c_str());
    EXPECT_TRUE(SameTables(once, twice));
    EXPECT_EQ(Fields(twice).m_nMatrixCount, 12);
}

// The curves in force can come from an earlier profile, so an engine's result depends on the order
// of its activations. Resetting the curves on each load would break this. Only the curve tables
// are compared, not the linear ones.
TEST(Activation, ProfileWithoutControlPointsKeepsEarlierCurves) {
    TempDir dir;
    std::string curved = dir.Write("curved.ini", kProfile);
    std::string flat = dir.Write("flat.ini", "[Matrix]\nT0=1\nT1=1\nT2=1\n");
    CTintaraEngine engine, reference;
    engine.SetTintaraFileName(curved.c_str());
    reference.SetTintaraFileName(curved.c_str());
    engine.SetTintaraFileName(flat.c_str());
    EXPECT_EQ(Fields(engine).m_bReady, 1);
    EXPECT_EQ(std::memcmp(Fields(engine).m_curveR, Fields(reference).m_curveR, 256), 0);
    EXPECT_EQ(std::memcmp(Fields(engine).m_curveG, Fields(reference).m_curveG, 256), 0);
    EXPECT_EQ(std::memcmp(Fields(engine).m_curveB, Fields(reference).m_curveB, 256), 0);
}

TEST(Activation, MissingStoreMakesAnEngineThatNeverBecomesReady) {
    TempDir dir;
    std::string good = dir.WriteShort("good.ini", kProfile);
    // The capture has to be in place before the engine is built, as "Init Class Failed" comes from
    // the constructor.
    TraceCapture capture;
    storesHandedOut = 0;
    CTintaraEngine engine(OnlyOneStore);
    EXPECT_EQ(capture.Messages(), std::vector<std::string>{"Init Class Failed"});
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(Fields(engine).m_curveG[i], i);

    capture.Clear();
    // With a store missing, activation stops after tracing the name: no "Load Color match data"
    // line follows, even though the profile is a good one.
    engine.SetTintaraFileName(good.c_str());
    EXPECT_EQ(capture.Messages(),
              (std::vector<std::string>{"In SetTintaraFileName", "Color Match Profile Name =" + good,
                                        "Out SetTintaraFileName"}));
    EXPECT_EQ(Fields(engine).m_bReady, 0);
    std::uint16_t pixel[3] = {1, 2, 3};
    EXPECT_EQ(engine.TintaraFun30_36(pixel, 1, 1, 0), 0);
    EXPECT_EQ(pixel[0], 1);
}

// The face's activation refuses what the traced activation refuses, as a
// value: its EngineLine is the line SetTintaraFileName traces for the same
// profile, and an accepted profile gives the same tables.
TEST(Activation, TheFaceRefusesAsTheTracedActivationDoes) {
    TempDir dir;
    // Entries T0 to T109 make 110, past the limit; the expected line says "108 or more" and not
    // the exact number.
    std::string matrix110 = "[Matrix]\n";
    for (int i = 0; i < 110; ++i)
        matrix110 += "T" + std::to_string(i) + "=1\n";
    const struct {
        const char *what;
        std::string path;
        tintara::Refusal refusal;
        const char *line;
    } cases[] = {
        {"accepted", dir.Write("good.ini", kProfile), tintara::Refusal::kNone, ""},
        {"missing", dir.Path() + "/missing.ini", tintara::Refusal::kDoesNotOpen, "OpenFile Failed!"},
        {"a directory", dir.Path(), tintara::Refusal::kDoesNotOpen, "OpenFile Failed!"},
        {"T = 5", dir.Write("five.ini", "[Matrix]\nT0=1\nT1=1\nT2=1\nT3=1\nT4=1\nT5=1\nT6=1\nT7=1\nT8=1\nT9=1\n"
                                        "T10=1\nT11=1\nT12=1\nT13=1\nT14=1\n"),
         tintara::Refusal::kNoModel, "Unsupported Matrix Count 15"},
        {"N = 2", dir.Write("two.ini", "[Matrix]\nT0=1\nT1=1\n"), tintara::Refusal::kNoModel,
         "Unsupported Matrix Count 2"},
        {"108 or more", dir.Write("long.ini", matrix110), tintara::Refusal::kTooManyEntries,
         "Unsupported Matrix Count 108 or more"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both engines are new for each case, so no refusal is judged on tables or readiness left
        // by the case before.
        CTintaraEngine traced;
        TraceCapture capture;
        traced.SetTintaraFileName(c.path.c_str());
        // Copied before the face runs, so the line looked for below can only have come from the
        // traced activation.
        const std::vector<std::string> messages = capture.Messages();

        tintara::Engine face;
        const tintara::Activation activation = face.Activate(tintara::ReadProfileBytes(c.path));
        EXPECT_EQ(activation.refusal, c.refusal);
        EXPECT_EQ(activation.Accepted(), traced.IsReady());
        EXPECT_EQ(face.Ready(), traced.IsReady());
        EXPECT_EQ(tintara::EngineLine(activation), c.line);
        if (*c.line) {
            // Searched for anywhere, since its place varies: sixth when the file does not open,
            // seventh when the matrix count is refused.
            EXPECT_NE(std::find(messages.begin(), messages.end(), c.line), messages.end());
        }
        if (activation.Accepted()) {
            EXPECT_TRUE(SameTables(tintara::test::EngineInternals::Inner(face), traced));
        } else {
            EXPECT_NE(tintara::RefusalText(activation), "");
        }
    }
}
