// Two engines used from two threads at once, one correcting buffers while
// the other is activated again and again, must give exactly what running the
// same calls one after the other gives. The engines share nothing but the
// trace; run under ThreadSanitizer by scripts/test-tsan.sh.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

#include "TempProfile.h"
#include "TraceCapture.h"
#include "Workload.h"
#include "engine/TintaraEngine.h"
#include "EngineInternals.h"

using tintara::test::Fields;


using tintara::test::TempDir;
using tintara::test::TraceCapture;
namespace cc = tintara::concurrency;

namespace {

// Passes alternate between the two sample orders, so each order gets 75.
constexpr int kPasses = 150;
constexpr int kRounds = 25;

// What an activation leaves for the passes, floats by their bits.
struct Snapshot {
    // Taken by copy right after an activation, because the next activation of the same engine may
    // overwrite its fields.
    std::int32_t ready = 0;
    std::int32_t count = 0;
    std::array<std::uint8_t, 6 * 256> tables{};
    std::vector<float> weights;
    std::array<float, 18> coefficients{};

    explicit Snapshot(const CTintaraEngine &e) : ready(Fields(e).m_bReady), count(Fields(e).m_nMatrixCount) {
        const std::uint8_t *sources[] = {Fields(e).m_linearR, Fields(e).m_linearG, Fields(e).m_linearB,
                                         Fields(e).m_curveR,  Fields(e).m_curveG,  Fields(e).m_curveB};
        for (int t = 0; t < 6; ++t)
            std::copy(sources[t], sources[t] + 256, tables.begin() + 256 * t);
        // The rows of the three channels start 40 floats apart, whatever the model's size. With 10
        // terms, channel 1 takes floats 40 to 49; the rest of the row is left out of the
        // comparison.
        for (int c = 0; c < 3; ++c)
            weights.insert(weights.end(), Fields(e).m_pMatrix + 40 * c, Fields(e).m_pMatrix + 40 * c + e.TermCount());
        // Six coefficients for each of three channels fill the 18 places: R at 0, G at 6, B at 12.
        std::copy(Fields(e).m_coefR, Fields(e).m_coefR + 6, coefficients.begin());
        std::copy(Fields(e).m_coefG, Fields(e).m_coefG + 6, coefficients.begin() + 6);
        std::copy(Fields(e).m_coefB, Fields(e).m_coefB + 6, coefficients.begin() + 12);
    }
    // memcmp compares the floats' bits, so 0 and -0 count as different and a NaN equals itself.
    // Empty weights are handled first, since data() may then be null, which memcmp does not allow.
    bool operator==(const Snapshot &o) const {
        return ready == o.ready && count == o.count && tables == o.tables &&
               weights.size() == o.weights.size() &&
               (weights.empty() ||
                std::memcmp(weights.data(), o.weights.data(), weights.size() * sizeof(float)) == 0) &&
               std::memcmp(coefficients.data(), o.coefficients.data(), sizeof coefficients) == 0;
    }
};

// Both passes work in place on the buffers that out is built with.
cc::PassOutcome Correct(CTintaraEngine &engine, std::int32_t bgr) {
    cc::PassOutcome out;
    out.ok8 = engine.TintaraFun(out.pixels8.data(), cc::kLines, cc::kPixels, bgr);
    out.ok16 = engine.TintaraFun30_36(out.pixels16.data(), cc::kLines, cc::kPixels, bgr);
    return out;
}

// Two threads may interleave their messages differently on every run, so the counts are compared
// and not the order.
std::map<std::string, int> Tally(const std::vector<std::string> &messages) {
    std::map<std::string, int> tally;
    for (const std::string &m : messages)
        ++tally[m];
    return tally;
}

// The work of both threads; run one after the other, or at once.
struct RunOutcome {
    std::vector<cc::PassOutcome> passes;
    std::vector<Snapshot> activations;
    std::map<std::string, int> trace;
};

RunOutcome RunWorkload(const std::string &correctingProfile, const cc::ActivationRound &round, bool atOnce) {
    TraceCapture trace;
    CTintaraEngine correcting, activated;
    correcting.SetTintaraFileName(correctingProfile.c_str());
    // Drops the lines of the first activation, so the tally covers just the work that RunBoth
    // starts.
    trace.Clear();
    RunOutcome run;
    // This lambda touches correcting and run.passes, the other one activated and run.activations.
    // With nothing in common they need no lock, and a race that ThreadSanitizer reports lies in
    // the engines or the trace.
    auto correct = [&] {
        for (int i = 0; i < kPasses; ++i)
            run.passes.push_back(Correct(correcting, i % 2));
    };
    auto activate = [&] {
        for (int r = 0; r < kRounds; ++r)
            for (const std::string &path : round.paths) {
                activated.SetTintaraFileName(path.c_str());
                // The snapshot is taken on the thread that activates, before the next path is set.
                run.activations.push_back(Snapshot(activated));
            }
    };
    cc::RunBoth(correct, activate, atOnce);
    // Read after RunBoth, when both workloads are done.
    run.trace = Tally(trace.Messages());
    return run;
}

} // namespace

TEST(ConcurrentEngines, CorrectingWhileTheOtherIsActivatedMatchesRunningInTurn) {
    TempDir dir;
    const std::string profile = dir.Write("correcting.ini", cc::CorrectingProfile());
    const cc::ActivationRound round = cc::MakeActivationRound(dir);

    // The run in turn is the reference. The checks on it make sure that its passes succeed and
    // change pixels, since two runs that did nothing would match as well.
    const RunOutcome inTurn = RunWorkload(profile, round, false);
    ASSERT_EQ(inTurn.passes.size(), static_cast<std::size_t>(kPasses));
    EXPECT_EQ(inTurn.passes.front().ok8, 1);
    EXPECT_NE(inTurn.passes[0].pixels8, cc::Pixels8()); // the profile changes pixels
    // Thread timing differs from run to run, so several attempts give a race more chances to show.
    // Each one starts with new engines.
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        const RunOutcome atOnce = RunWorkload(profile, round, true);
        ASSERT_EQ(atOnce.passes.size(), inTurn.passes.size());
        // Stops at the first difference, as the index tells more than a long list of failures.
        for (std::size_t i = 0; i < atOnce.passes.size(); ++i)
            ASSERT_TRUE(atOnce.passes[i] == inTurn.passes[i]) << "pass " << i;
        ASSERT_EQ(atOnce.activations.size(), inTurn.activations.size());
        for (std::size_t i = 0; i < atOnce.activations.size(); ++i)
            ASSERT_TRUE(atOnce.activations[i] == inTurn.activations[i]) << "activation " << i;
        // Every line arrives whole, none lost: the same messages as often.
        EXPECT_EQ(atOnce.trace, inTurn.trace);
    }
}
