// A written profile loads in the engine as exactly the numbers fitted:
// every single-precision value, zero weights that do not end the matrix
// list, integer curve points, and the recorded colour space.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>

#include "FitTestSupport.h"
#include "engine/TermCounts.h"
#include "fit/ExactPipeline.h"
#include "fit/Fitter.h"
#include "fit/ProfileWriter.h"
#include "profile/info/ProfileInfo.h"
#include "EngineInternals.h"

using tintara::test::Fields;


namespace {

using namespace tintara;

// Comparing bit patterns tells -0.0f from 0.0f, which == would treat as equal.
std::uint32_t Bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Values whose text is easy to get wrong: zeros of both signs, subnormals,
// the extremes, values that need all nine digits.
const float kHardValues[] = {0.0f,     -0.0f,    1e-45f,      -1.17549435e-38f, FLT_MIN,      FLT_MAX,
                             -FLT_MAX, 1.0f / 3, 1.05000001f, -123456.789f,     16777217.0f,  0.1f,
                             2.5e-7f,  -0.03f,   1.0f,        7.0e20f,          -9.87654e-12f};

// Spreads the 17 hard values over the profile by stepping 7 places for weights and 5 for
// coefficients. Neither step shares a factor with 17, so any 17 entries in a row take each value
// once. The 18 coefficients therefore cover the whole list: entry 0 takes index 3, entry 1 index
// 8, and entry 17 is back at index 3. Adding a value to the list means checking both steps against
// the new length.
fit::FittedProfile HardProfile(std::int32_t terms) {
    fit::FittedProfile profile = fit::PlainProfile(terms);
    std::size_t n = sizeof kHardValues / sizeof kHardValues[0];
    for (std::size_t i = 0; i < profile.matrix.size(); ++i)
        profile.matrix[i] = kHardValues[(i * 7) % n];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 6; ++k)
            profile.coef[c][k] = kHardValues[(static_cast<std::size_t>(6 * c + k) * 5 + 3) % n];
    // Channel 1 keeps the curve PlainProfile gave it, so the channels differ in their number of
    // points.
    profile.curves[0] = {{64, 70}, {128, 140}, {200, 203}};
    profile.curves[2] = {{128, 120}};
    return profile;
}

// Checks the file along two routes: the engine's own loading, compared with the fitted numbers bit
// for bit, and ExamineProfile's reading of the curve points. An ASSERT here leaves only this
// helper; the calling test is marked failed but runs on.
void ExpectLoadsExactly(const fit::FittedProfile &profile, const std::string &path) {
    CTintaraEngine engine;
    engine.SetTintaraFileName(path.c_str());
    ASSERT_TRUE(Fields(engine).m_bReady);
    // Zeros are among the weights, so a list that stopped at one of them would give a smaller
    // count than, say, 12 for 4 terms.
    ASSERT_EQ(Fields(engine).m_nMatrixCount, 3 * profile.terms);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < profile.terms; ++k) {
            float expected = profile.Weight(c, k);
            // A zero weight comes back as +0, whatever its sign was.
            if (expected == 0.0f)
                expected = 0.0f;
            // The engine's rows start kStoreRow apart whatever the term count, so its index cannot
            // be formed from profile.terms.
            EXPECT_EQ(Bits(Fields(engine).m_pMatrix[kStoreRow * c + k]), Bits(expected))
                << "weight " << c << "," << k;
        }
    const float *coefs[3] = {Fields(engine).m_coefR, Fields(engine).m_coefG, Fields(engine).m_coefB};
    // Unlike weights, coefficients are compared without evening out the sign of zero: -0.0f has to
    // come back as -0.0f.
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(Bits(coefs[c][k]), Bits(profile.coef[c][k])) << "coefficient " << c << "," << k;
    const std::uint8_t *curves[3] = {Fields(engine).m_curveR, Fields(engine).m_curveG, Fields(engine).m_curveB};
    for (int c = 0; c < 3; ++c) {
        std::uint8_t expected[256];
        fit::BuildToneTable(profile.curves[c], expected);
        EXPECT_EQ(std::memcmp(curves[c], expected, 256), 0) << "tone table " << c;
    }
    info::ProfileInfo info = info::ExamineProfile(path);
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(info.curves[c].used, static_cast<std::int32_t>(profile.curves[c].size()));
        for (std::size_t j = 0; j < profile.curves[c].size(); ++j) {
            // The examined points sit one place further on than the fitted ones: with three fitted
            // points, used is 3 and they are found at points[1] to points[3].
            EXPECT_EQ(info.curves[c].points[j + 1].x, profile.curves[c][j].x);
            EXPECT_EQ(info.curves[c].points[j + 1].y, profile.curves[c][j].y);
        }
    }
}

TEST(ProfileWriter, EveryValueComesBackExactly) {
    fittest::QuietTrace quiet;
    for (std::int32_t terms : {4, 20, 35}) {
        fit::FittedProfile profile = HardProfile(terms);
        fittest::ScratchFile file("p.ini");
        std::string error;
        ASSERT_TRUE(fit::WriteProfile(
            file.Path(), fit::ProfileText(profile, colour::Space::ProPhoto, {"a comment"}), error))
            << error;
        ExpectLoadsExactly(profile, file.Path());
        EXPECT_EQ(info::ExamineProfile(file.Path()).space, "prophoto");
    }
}

TEST(ProfileWriter, ZeroWeightsKeepTheMatrixListGoing) {
    // 1e-50 lies far below the smallest single-precision subnormal, about 1.4e-45, so it turns
    // into zero as a float although its text is not a plain 0. Coefficients have no list to keep
    // going and are written as 0.
    EXPECT_EQ(fit::WeightText(0.0f), "1e-50");
    EXPECT_EQ(fit::WeightText(-0.0f), "1e-50");
    EXPECT_EQ(fit::WeightText(0.5f), "0.5");
    EXPECT_EQ(fit::CoefficientText(0.0f), "0");
    // Nine digits where the value needs them.
    EXPECT_EQ(fit::WeightText(1.05f), "1.04999995");
}

TEST(ProfileWriter, NumbersInTheCLocaleFormWhateverTheLocale) {
    fittest::QuietTrace quiet;
    // A locale with a decimal comma, where one is installed.
    const char *names[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
    // Copied into a string because later setlocale calls may overwrite the storage the returned
    // pointer refers to.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    bool comma = false;
    // A successful setlocale leaves that locale in force, so breaking out here means the text
    // below is made with the decimal comma active.
    for (const char *name : names)
        if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
            comma = true;
            break;
        }
    fit::FittedProfile profile = HardProfile(10);
    std::string text = fit::ProfileText(profile, colour::Space::Srgb, {});
    // Put back before the skip and the checks: GTEST_SKIP returns from the test at once, and the
    // tests after it would otherwise run in the changed locale.
    std::setlocale(LC_ALL, saved.c_str());
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(text, fit::ProfileText(profile, colour::Space::Srgb, {}));
    // The text uses no commas of its own, curve points included, so a single one would betray a
    // number formatted by the locale.
    EXPECT_EQ(text.find(','), std::string::npos);
}

TEST(ProfileWriter, CommentsAndSpaceSectionAreIgnoredByTheEngine) {
    fittest::QuietTrace quiet;
    fit::FittedProfile profile = HardProfile(4);
    fittest::ScratchFile file("p.ini");
    std::string error;
    // The second comment reads like a setting, so it would show if comment text reached the engine
    // as a key.
    ASSERT_TRUE(fit::WriteProfile(
        file.Path(), fit::ProfileText(profile, colour::Space::AdobeRgb, {"measurements: a.ti3", "T = 4"}),
        error));
    std::string text = fittest::ReadText(file.Path());
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test. It pins the order: comments, the section with the space, then the matrix.
    EXPECT_EQ(text.rfind("; measurements: a.ti3\n; T = 4\n[Tintara]\nSpace=adobe-rgb\n[Matrix]\n", 0), 0u)
        << text;
    ExpectLoadsExactly(profile, file.Path());
}

TEST(ProfileWriter, UnwritablePathFailsWithAMessage) {
    std::string error;
    // Relies on the directory not existing; the message has to name the path that could not be
    // written.
    EXPECT_FALSE(fit::WriteProfile("/nonexistent-dir/p.ini", "x", error));
    EXPECT_NE(error.find("/nonexistent-dir/p.ini"), std::string::npos) << error;
}

} // namespace

namespace {

// A fitted profile sets all three tone tables when activated, also on an
// engine that held another profile's tone curves before.
TEST(ProfileWriter, WrittenProfileResetsToneTablesOfAnEarlierProfile) {
    fittest::QuietTrace quiet;
    // HardProfile bends the curves of channels 0 and 2, the two tables compared at the end.
    fit::FittedProfile earlier = HardProfile(4);
    fit::FittedProfile fitted = fit::PlainProfile(4);
    fitted.Weight(0, 0) = fitted.Weight(1, 1) = fitted.Weight(2, 2) = 1.0f;
    fitted.curves[1] = {{100, 104}};
    // Channel 0 was given no point here yet has one afterwards, while channel 1 keeps its own
    // point (100, 104).
    fit::PinToneTables(fitted);
    ASSERT_EQ(fitted.curves[0].size(), 1u);
    ASSERT_EQ(fitted.curves[1].size(), 1u);
    EXPECT_EQ(fitted.curves[1][0].y, 104);

    fittest::ScratchFile first("first.ini"), second("second.ini");
    std::string error;
    ASSERT_TRUE(fit::WriteProfile(first.Path(), fit::ProfileText(earlier, colour::Space::Srgb, {}), error));
    ASSERT_TRUE(fit::WriteProfile(second.Path(), fit::ProfileText(fitted, colour::Space::Srgb, {}), error));
    // The reused engine takes the earlier profile and then the fitted one, the fresh engine only
    // the fitted one. The order matters: whatever the first activation left in the tables must be
    // gone after the second.
    fit::ExactPipeline reused, fresh;
    ASSERT_TRUE(reused.Activate(first.Path()));
    ASSERT_TRUE(reused.Activate(second.Path()));
    ASSERT_TRUE(fresh.Activate(second.Path()));
    EXPECT_EQ(std::memcmp(Fields(reused.Engine()).m_curveR, Fields(fresh.Engine()).m_curveR, 256), 0);
    EXPECT_EQ(std::memcmp(Fields(reused.Engine()).m_curveB, Fields(fresh.Engine()).m_curveB, 256), 0);
    // The pinned table has to be the identity, so agreement between the two engines alone is not
    // enough.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(Fields(fresh.Engine()).m_curveR[i], i);
}

} // namespace
