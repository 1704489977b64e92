// Many thousands of activations and passes in one process: the heap in use
// must not grow, and every round must correct exactly as the same round of
// the cycle did before. Rounds: TINTARA_SOAK_ROUNDS (default below); the
// valgrind run of this program uses fewer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <random>
#include <string>
#include <vector>

#include "HeapInUse.h"
#include "TempProfile.h"
#include "engine/TintaraEngine.h"
#include "trace/TraceSink.h"
#include "EngineInternals.h"

using tintara::test::Fields;


using tintara::test::TempDir;

namespace {

constexpr long kDefaultRounds = 5000;
constexpr std::uint32_t kLines = 2;
constexpr std::uint32_t kPixels = 64;

long Rounds() {
    const char *text = std::getenv("TINTARA_SOAK_ROUNDS");
    long rounds = text ? std::strtol(text, nullptr, 10) : kDefaultRounds;
    return rounds > 0 ? rounds : kDefaultRounds;
}

void Discard(void *, const char *, std::size_t) {}
const tintara::TraceSink kDiscard = {Discard, nullptr};

std::string Matrix(int n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string text = "[Matrix]\n";
    const int t = n / 3;
    for (int i = 0; i < n; ++i) {
        double w = (i % t == i / t) ? 1.0 : 0.0;
        w += (static_cast<double>(random() % 2001) - 1000.0) * 1e-5 + 1e-6;
        text += "T" + std::to_string(i) + "=" + std::to_string(w) + "\n";
    }
    return text;
}

const char *kCoefficients = "[CoefR]\nR0=0.01\nR1=0.95\nR2=0.05\nR3=0\nR4=0\nR5=0\n"
                            "[CoefG]\nG0=0\nG1=1\nG2=0\nG3=0\nG4=0\nG5=0\n"
                            "[CoefB]\nB0=0\nB1=1.05\nB2=-0.05\nB3=0\nB4=0\nB5=0\n";

// Profiles of every kind an engine meets: models of several sizes, curves
// with the most points, refused counts, paths that do not open, junk.
std::vector<std::string> MakeProfiles(const TempDir &dir) {
    std::string tenPoints = "[CurvePoint]\nCount=10 10 10\n";
    for (const char *key : {"R=", "G=", "B="}) {
        tenPoints += key;
        for (int p = 1; p <= 10; ++p)
            tenPoints += std::to_string(23 * p) + " " + std::to_string(23 * p + (p % 3) - 1) + " ";
        tenPoints += "\n";
    }
    std::string junk(4096, '\0');
    std::mt19937 random(5);
    for (char &c : junk)
        c = static_cast<char>(random() & 0xFF);
    mkdir((dir.Path() + "/a-directory").c_str(), 0755);
    return {
        dir.Write("t4.ini", Matrix(12, 1) + kCoefficients + "[CurvePoint]\nCount=1 0 0\nR=128 140\n"),
        dir.Write("t35.ini", Matrix(105, 2) + kCoefficients + tenPoints),
        dir.Write("refused.ini", Matrix(15, 3) + kCoefficients),
        dir.Write("t10.ini",
                  Matrix(30, 4) + kCoefficients + "[CurvePoint]\nCount=0 2 1\nG=64 60 192 200\nB=10 250\n"),
        dir.Path() + "/missing.ini",
        dir.Write("junk.ini", junk),
        dir.Write("t20.ini",
                  Matrix(62, 6) + "[CurvePoint]\nCount=12 0 -1\nR=" + std::string(300, '7') + "\n"),
        dir.Path() + "/a-directory",
        dir.Write("empty.ini", ""),
    };
}

struct RoundResult {
    std::int32_t ready = 0;
    std::vector<std::uint8_t> pixels8;
    std::vector<std::uint16_t> pixels16;
    bool operator==(const RoundResult &o) const {
        return ready == o.ready && pixels8 == o.pixels8 && pixels16 == o.pixels16;
    }
};

RoundResult RunRound(CTintaraEngine &engine, const std::string &path, long round) {
    engine.SetTintaraFileName(path.c_str());
    RoundResult result;
    result.ready = Fields(engine).m_bReady;
    result.pixels8.resize(3 * kLines * kPixels);
    result.pixels16.resize(3 * kLines * kPixels);
    for (std::size_t i = 0; i < result.pixels8.size(); ++i) {
        result.pixels8[i] = static_cast<std::uint8_t>(i * 7 + 3);
        result.pixels16[i] = static_cast<std::uint16_t>(i * 1031 + 17);
    }
    const std::int32_t bgr = static_cast<std::int32_t>(round & 1);
    engine.TintaraFun(result.pixels8.data(), kLines, kPixels, bgr);
    engine.TintaraFun30_36(result.pixels16.data(), kLines, kPixels, bgr);
    return result;
}

} // namespace

// A leak is growth that goes on with the rounds. The heap is measured at the
// end of every cycle after the warm-up, when the program is in the same
// state each time, and judged between the middle and the end of the run:
// a one-time allocation (a library's lazily made table, or the allocator
// handing out a chunk a few bytes larger than asked) shows as a single step
// of some bytes, a leak as bytes every round. Half a byte per round is far
// below the smallest leak there is (a leaked chunk is at least 32 bytes),
// even one made only in every eighteenth round.
constexpr double kLeakBytesPerRound = 0.5;

TEST(LibrarySoak, ActivationsAndPassesNeitherGrowTheHeapNorDrift) {
    TempDir dir;
    const std::vector<std::string> profiles = MakeProfiles(dir);
    const long rounds = Rounds();
    // Each engine meets the profiles in a fixed order, so a round repeats
    // the round one cycle before it exactly.
    const long cycle = 2 * static_cast<long>(profiles.size());
    const long warmUp = 2 * cycle;
    ASSERT_GE(rounds, warmUp + 2 * cycle);
    // Whole cycles after the warm-up; the middle one splits them in two.
    const long measured = (rounds - warmUp) / cycle;
    const long middleRound = warmUp + (measured / 2) * cycle;
    const long lastRound = warmUp + measured * cycle;

    const tintara::TraceSink *previous = tintara::SetTraceSink(&kDiscard);
    // After rounds warmUp, warmUp + cycle, ...; room made first, so that
    // the record itself does not grow the heap it records.
    std::vector<std::size_t> heapAtCycleEnd;
    heapAtCycleEnd.reserve(static_cast<std::size_t>(measured + 1));
    long drifted = -1;
    {
        CTintaraEngine engines[2];
        std::vector<RoundResult> lastCycle(static_cast<std::size_t>(cycle));
        for (long r = 0; r < lastRound; ++r) {
            const std::string &path = profiles[static_cast<std::size_t>(r / 2) % profiles.size()];
            RoundResult result = RunRound(engines[r % 2], path, r);
            RoundResult &before = lastCycle[static_cast<std::size_t>(r % cycle)];
            if (r >= warmUp && drifted < 0 && !(result == before))
                drifted = r;
            before = std::move(result);
            if (r + 1 >= warmUp && (r + 1) % cycle == 0)
                heapAtCycleEnd.push_back(tintara::soak::HeapInUse());
        }
    }
    tintara::SetTraceSink(previous);

    EXPECT_EQ(drifted, -1) << "round " << drifted << " corrected otherwise than a cycle before";
    ASSERT_EQ(heapAtCycleEnd.size(), static_cast<std::size_t>(measured + 1));
    const std::size_t atWarmUp = heapAtCycleEnd.front();
    const std::size_t atMiddle = heapAtCycleEnd[static_cast<std::size_t>(measured / 2)];
    const std::size_t atEnd = heapAtCycleEnd.back();
    const double growth = static_cast<double>(atEnd) - static_cast<double>(atMiddle);
    const double perRound = growth / static_cast<double>(lastRound - middleRound);
    EXPECT_LT(perRound, kLeakBytesPerRound)
        << "heap grew by " << std::fixed << std::setprecision(2) << perRound << " bytes per round between rounds " << middleRound << " and "
        << lastRound << " (" << atMiddle << " to " << atEnd << " bytes; " << atWarmUp
        << " after the warm-up of " << warmUp << " rounds)";
    RecordProperty("rounds", std::to_string(lastRound));
    RecordProperty("heap_after_warm_up", std::to_string(atWarmUp));
    RecordProperty("heap_growth_second_half", std::to_string(static_cast<long long>(growth)));
}
