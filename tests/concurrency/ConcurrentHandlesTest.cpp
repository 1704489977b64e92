// Engines of the handle API shared between threads: several engines open
// at once, each corrected by many threads at the same time. Every result
// must be the one the same call gives alone. scripts/test-tsan.sh runs this
// under ThreadSanitizer, which also reports any write to a shared engine.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Workload.h"
#include "tintara_engine.h"

namespace cc = tintara::concurrency;

namespace {

constexpr int kThreads = 8;
constexpr int kPassesPerThread = 40;

struct Closer {
    void operator()(tintara_engine *engine) const { tintara_engine_close(engine); }
};
using Engine = std::unique_ptr<tintara_engine, Closer>;

// What one engine gives for the workload's buffers in one order.
struct Expected {
    std::vector<std::uint8_t> pixels8;
    std::vector<std::uint16_t> pixels16;
};

Expected Correct(const tintara_engine *engine, unsigned flags, bool &ok) {
    Expected out{cc::Pixels8(), cc::Pixels16()};
    ok = tintara_correct8(engine, out.pixels8.data(), cc::kLines, cc::kPixels, 0, flags) == 1 &&
         tintara_correct16(engine, out.pixels16.data(), cc::kLines, cc::kPixels, 0, flags) == 1;
    return out;
}

TEST(ConcurrentHandles, ManyThreadsOnSeveralEnginesGiveTheResultsOfOneThread) {
    const std::vector<std::string> profiles = {
        cc::CorrectingProfile(),
        "[Matrix]\nT0=1.05\nT1=-0.03\nT2=-0.02\nT3=0.01\nT4=-0.04\nT5=1.08\nT6=-0.04\nT7=0.005\nT8=-0.01\n"
        "T9=-0.06\nT10=1.07\nT11=0.004\n[CurvePoint]\nCount=1 1 1\nR=128 140\nG=60 50\nB=200 210\n",
        "[Matrix]\nT0=1.2\nT1=1.1\nT2=0.9\n",
        "[Matrix]\nT0=0\n[CurvePoint]\nCount=1 0 0\nR=0 30\n", // no weights: the straightforward walk
    };
    std::vector<Engine> engines;
    for (const std::string &text : profiles) {
        char error[128];
        engines.emplace_back(tintara_engine_open_text(text.data(), text.size(), 0, error, sizeof error));
        ASSERT_TRUE(engines.back()) << error;
    }
    std::vector<Expected> expected;
    for (const Engine &engine : engines)
        for (unsigned flags : {0u, TINTARA_BGR}) {
            bool ok = false;
            expected.push_back(Correct(engine.get(), flags, ok));
            ASSERT_TRUE(ok);
        }

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int pass = 0; pass < kPassesPerThread; ++pass) {
                // Each thread walks the engines in its own order, so that
                // every engine has several threads on it at once.
                const std::size_t e = static_cast<std::size_t>(t + pass) % engines.size();
                const unsigned flags = (pass / 2) % 2 ? TINTARA_BGR : 0u;
                bool ok = false;
                const Expected got = Correct(engines[e].get(), flags, ok);
                const Expected &want = expected[2 * e + (flags ? 1 : 0)];
                if (!ok || got.pixels8 != want.pixels8 || got.pixels16 != want.pixels16)
                    ++mismatches;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(ConcurrentHandles, EnginesOpenAndCloseWhileOthersCorrect) {
    const std::string text = cc::CorrectingProfile();
    Engine shared(tintara_engine_open_text(text.data(), text.size(), 0, nullptr, 0));
    ASSERT_TRUE(shared);
    bool ok = false;
    const Expected want = Correct(shared.get(), 0, ok);
    ASSERT_TRUE(ok);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int pass = 0; pass < kPassesPerThread / 4; ++pass) {
                // Half the threads open engines of their own meanwhile.
                Engine own;
                if (t % 2)
                    own.reset(tintara_engine_open_text(text.data(), text.size(), 0, nullptr, 0));
                bool passOk = false;
                const Expected got = Correct(own ? own.get() : shared.get(), 0, passOk);
                if (!passOk || got.pixels8 != want.pixels8 || got.pixels16 != want.pixels16)
                    ++mismatches;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
