// The fast passes at their edges, on every target: lengths that leave tail
// pixels, odd addresses, bytes around the buffer, sums at and around the
// clamp bounds and not finite, the term store a pass leaves, term counts
// without a list, and the dispatch the engine's passes use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "FastTestSupport.h"
#include "engine/TermCounts.h"
#include "EngineInternals.h"

using tintara::test::Fields;


namespace {

using tintara::fast::Target;
using tintara::test::CopyEngineState;
using tintara::test::ExactnessProfiles;

class FastEdge : public testing::TestWithParam<Target> {};

const std::size_t kLengths[] = {1,  2,  3,  5,  7,   8,   9,   15,  16,  17,  31,
                                33, 63, 64, 65, 127, 191, 192, 193, 200, 383, 385};
constexpr std::size_t kGuard = 37;

std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto &b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST_P(FastEdge, TailsOfEveryLengthLeaveTheBytesAroundAlone8) {
    const Target target = GetParam();
    TINTARA_SKIP_UNLESS_AVAILABLE(target);
    for (const auto &profile : ExactnessProfiles()) {
        const auto model = tintara::test::ActivatedEngine(profile);
        for (std::size_t lines : {1u, 3u})
            for (std::size_t pixels : kLengths) {
                const std::size_t bytes = 3 * lines * pixels;
                const auto original = RandomBytes(bytes + 2 * kGuard, static_cast<std::uint32_t>(bytes));
                auto expected = original, actual = original;
                CTintaraEngine reference, fast;
                CopyEngineState(*model, reference);
                CopyEngineState(*model, fast);
                reference.CorrectPixels8(expected.data() + kGuard, lines, pixels, pixels % 2 == 1);
                tintara::fast::CorrectPixels8On(target, fast, actual.data() + kGuard, lines, pixels,
                                                pixels % 2 == 1);
                ASSERT_EQ(expected, actual) << profile.name << ", " << lines << " x " << pixels;
                ASSERT_TRUE(std::equal(original.begin(), original.begin() + kGuard, actual.begin()));
                ASSERT_TRUE(std::equal(original.end() - kGuard, original.end(), actual.end() - kGuard));
            }
    }
}

// Samples at odd and even addresses: the pass moves them bytewise.
TEST_P(FastEdge, TailsOfEveryLengthAtOddAndEvenAddresses16) {
    const Target target = GetParam();
    TINTARA_SKIP_UNLESS_AVAILABLE(target);
    for (const auto &profile : ExactnessProfiles()) {
        const auto model = tintara::test::ActivatedEngine(profile);
        for (std::size_t offset : {0u, 1u})
            for (std::size_t pixels : kLengths) {
                const std::size_t lines = 2;
                const std::size_t bytes = 6 * lines * pixels;
                const auto original =
                    RandomBytes(bytes + 2 * kGuard + 1, static_cast<std::uint32_t>(bytes + offset));
                auto expected = original, actual = original;
                CTintaraEngine reference, fast;
                CopyEngineState(*model, reference);
                CopyEngineState(*model, fast);
                reference.CorrectPixels16(expected.data() + kGuard + offset, lines, pixels, pixels % 2 == 0);
                tintara::fast::CorrectPixels16On(target, fast, actual.data() + kGuard + offset, lines, pixels,
                                                 pixels % 2 == 0);
                ASSERT_EQ(expected, actual) << profile.name << ", offset " << offset << ", " << pixels;
                ASSERT_TRUE(std::equal(original.begin(), original.begin() + kGuard, actual.begin()));
                ASSERT_TRUE(std::equal(original.end() - kGuard, original.end(), actual.end() - kGuard));
            }
    }
}

// Lines at a stride, as the handle API and the libraries correct them: the
// same bytes as the reference pass line by line, and nothing between lines
// or after the last one touched. Odd strides leave 16-bit lines at odd
// addresses, which the API allows (samples at any address).
struct StrideCase {
    std::size_t lines;
    std::size_t perLine;
    std::size_t padding; // bytes after each line; 0 is packed
};

const StrideCase kStrideCases[] = {
    {1, 1, 0},   {1, 1, 1},    {4, 1, 5},   {3, 2, 1},  {5, 3, 2},    {2, 7, 3},  {3, 15, 0},
    {3, 15, 1},  {2, 16, 4},   {3, 17, 6},  {2, 31, 7}, {2, 63, 64},  {2, 64, 1}, {3, 65, 3},
    {2, 127, 2}, {2, 129, 33}, {2, 193, 5}, {7, 5, 1},  {2, 385, 11},
};

// Corrects original (lines lineBytes + padding apart, after offset bytes)
// with the reference line by line and with the target's line pass, and
// returns "" when both give the same bytes and the padding and the bytes
// around are as they were, else what differs.
std::string CompareLines(const CTintaraEngine &model, Target target, int depth, const StrideCase &c,
                         std::size_t offset, bool bgr) {
    const std::size_t lineBytes = (depth == 8 ? 3 : 6) * c.perLine;
    const std::size_t stride = lineBytes + c.padding;
    const std::size_t total = offset + c.lines * stride + kGuard;
    const auto original = RandomBytes(
        total, static_cast<std::uint32_t>(1000003 * c.lines + 1009 * c.perLine + c.padding + offset));
    auto expected = original, actual = original;
    CTintaraEngine reference;
    CopyEngineState(model, reference);
    for (std::size_t line = 0; line < c.lines; ++line) {
        std::uint8_t *start = expected.data() + offset + line * stride;
        if (depth == 8)
            reference.CorrectPixels8(start, 1, c.perLine, bgr);
        else
            reference.CorrectPixels16(start, 1, c.perLine, bgr);
    }
    if (depth == 8)
        tintara::fast::CorrectSharedLines8On(target, model, actual.data() + offset, c.lines, c.perLine,
                                             stride, bgr);
    else
        tintara::fast::CorrectSharedLines16On(target, model, actual.data() + offset, c.lines, c.perLine,
                                              stride, bgr);
    for (std::size_t i = 0; i < total; ++i) {
        const bool inLine = i >= offset && i < offset + c.lines * stride && (i - offset) % stride < lineBytes;
        if (!inLine && actual[i] != original[i])
            return "byte " + std::to_string(i) + " outside the lines was written";
        if (actual[i] != expected[i]) {
            const std::size_t line = (i - offset) / stride,
                              pixel = (i - offset) % stride / (lineBytes / c.perLine);
            return "line " + std::to_string(line) + ", pixel " + std::to_string(pixel) + " differs";
        }
    }
    return "";
}

TEST_P(FastEdge, LinesAtAStrideGiveTheReferenceBytesAndLeaveThePaddingAlone) {
    const Target target = GetParam();
    TINTARA_SKIP_UNLESS_AVAILABLE(target);
    for (const auto &profile : ExactnessProfiles()) {
        const auto model = tintara::test::ActivatedEngine(profile);
        for (const StrideCase &c : kStrideCases)
            for (int depth : {8, 16})
                for (std::size_t offset : {0u, 1u})
                    for (bool bgr : {false, true})
                        ASSERT_EQ(CompareLines(*model, target, depth, c, offset, bgr), "")
                            << profile.name << ", " << depth << "-bit, " << c.lines << " lines of "
                            << c.perLine << " + " << c.padding << " bytes, offset " << offset
                            << (bgr ? ", BGR" : ", RGB");
    }
}

// Identity input tables, T = 4 or 10 with the given rows, and tone tables
// whose entry 0 is 3 and entry 255 is 254, so that a clamp result and a
// table entry differ at both ends.
struct BoundaryCase {
    const char *name;
    int t;
    float rows[3][10];
};

void SetBoundaryEngine(CTintaraEngine &engine, const BoundaryCase &boundary) {
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        Fields(engine).m_linearR[i] = Fields(engine).m_linearG[i] = Fields(engine).m_linearB[i] = v;
        const auto curve = static_cast<std::uint8_t>(i == 255 ? 254 : (i * 7 + 3) & 0xFF);
        Fields(engine).m_curveR[i] = Fields(engine).m_curveG[i] = Fields(engine).m_curveB[i] = curve;
    }
    Fields(engine).m_nMatrixCount = 3 * boundary.t;
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < boundary.t; ++k)
            Fields(engine).m_pMatrix[40 * c + k] = boundary.rows[c][k];
    Fields(engine).m_bReady = 1;
}

// Rows whose sums land on full scale, just above and below it (by less and
// by more than half a single-precision step of v), on negatives so small
// that v rounds to -0 in single precision (the 8-bit pass then takes entry
// 0 of the table, not the clamp), on zeros of both signs, and on values
// that are infinite or not a number. T = 10 rows weigh r, g, b, rg, rb, gb,
// r², g², b², 1.
const BoundaryCase *BoundaryCases(std::size_t *count) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kDenormal = std::numeric_limits<float>::denorm_min();
    static const float kAbove = std::nextafter(1.0f, 2.0f);
    static const float kBelow = std::nextafter(1.0f, 0.0f);
    static const BoundaryCase cases[] = {
        {"neutral", 4, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
        {"one step above and below", 4, {{kAbove, 0, 0, 0}, {0, kBelow, 0, 0}, {0, 0, kAbove, -1e-9f}}},
        {"below full scale by little", 4, {{1, 0, 0, -1e-9f}, {0, 1, 0, -4e-8f}, {0, 0, 1, -1e-5f}}},
        {"above full scale by little", 4, {{1, 0, 0, 1e-9f}, {0, 1, 0, 4e-8f}, {0.5f, 0.5f, 0, 1e-12f}}},
        {"tiny negatives", 4, {{-kDenormal, 0, 0, 0}, {0, -1e-30f, 0, 0}, {0, 0, 1, -1e-3f}}},
        {"below the smallest float",
         10,
         {{0, 0, 0, 0, 0, 0, -kDenormal, 0, 0, 0},
          {0, 0, 0, -kDenormal, 0, 0, 0, -kDenormal, 0, 0},
          {0, 0, 0, 0, 0, 0, 0, 0, kDenormal, -kDenormal}}},
        {"signed zeros", 4, {{-0.0f, -0.0f, -0.0f, -0.0f}, {0, 0, 0, 0}, {-0.0f, 1, -0.0f, -0.0f}}},
        {"infinite", 4, {{kInf, 0, 0, 0}, {0, -kInf, 0, 0}, {kInf, -kInf, 0, 0}}},
        {"not a number", 4, {{kNaN, 0, 0, 0}, {0, 1, 0, kNaN}, {0, 0, 1, kInf}}},
        {"overflow", 4, {{kMax, kMax, 0, 0}, {-kMax, -kMax, 0, 0}, {kMax, -kMax, 1, 0}}},
        {"wide", 4, {{2.5f, -1.2f, 0.3f, -0.2f}, {-0.7f, 1.9f, -0.4f, 0.15f}, {0.1f, -0.9f, 2.2f, -0.33f}}},
    };
    *count = sizeof cases / sizeof cases[0];
    return cases;
}

TEST_P(FastEdge, SumsAtAndAroundTheClampBounds8) {
    const Target target = GetParam();
    TINTARA_SKIP_UNLESS_AVAILABLE(target);
    // Every red and green value with blue at 0, 128 and 255.
    std::vector<std::uint8_t> input;
    for (int b : {0, 128, 255})
        for (int rg = 0; rg < 65536; ++rg)
            input.insert(input.end(), {static_cast<std::uint8_t>(rg >> 8), static_cast<std::uint8_t>(rg),
                                       static_cast<std::uint8_t>(b)});
    std::size_t count = 0;
    const BoundaryCase *cases = BoundaryCases(&count);
    for (std::size_t i = 0; i < count; ++i) {
        CTintaraEngine model;
        SetBoundaryEngine(model, cases[i]);
        for (bool bgr : {false, true})
            EXPECT_EQ(tintara::test::Compare8(model, target, input, 256, bgr), "") << cases[i].name;
    }
}

TEST_P(FastEdge, SumsAtAndAroundTheClampBounds16) {
    const Target target = GetParam();
    TINTARA_SKIP_UNLESS_AVAILABLE(target);
    // Every value of each channel, the others at 0 or at full scale.
    std::vector<std::uint16_t> input;
    for (int c = 0; c < 3; ++c)
        for (std::uint16_t held : {std::uint16_t{0}, std::uint16_t{65535}})
            for (std::uint32_t v = 0; v < 65536; ++v) {
                std::uint16_t pixel[3] = {held, held, held};
                pixel[c] = static_cast<std::uint16_t>(v);
                input.insert(input.end(), pixel, pixel + 3);
            }
    std::size_t count = 0;
    const BoundaryCase *cases = BoundaryCases(&count);
    for (std::size_t i = 0; i < count; ++i) {
        CTintaraEngine model;
        SetBoundaryEngine(model, cases[i]);
        for (bool bgr : {false, true})
            EXPECT_EQ(tintara::test::Compare16(model, target, input, 512, bgr), "") << cases[i].name;
    }
}

// The kernels' channel sums, bit for bit, on random pixels of every
// profile and on the boundary rows: the quick form of the exhaustive check.
TEST_P(FastEdge, ChannelSumsEqualTheReference) {
    const Target target = GetParam();
    TINTARA_SKIP_UNLESS_AVAILABLE(target);
    const auto bytes = RandomBytes(6 * 30011, 11);
    const std::vector<std::uint8_t> pixels8(bytes.begin(), bytes.begin() + 3 * 30011);
    std::vector<std::uint16_t> pixels16(3 * 30011);
    std::memcpy(pixels16.data(), bytes.data(), bytes.size());
    for (const auto &profile : ExactnessProfiles()) {
        const auto model = tintara::test::ActivatedEngine(profile);
        EXPECT_EQ(tintara::test::CompareSums8(*model, target, pixels8, true), "") << profile.name;
        EXPECT_EQ(tintara::test::CompareSums16(*model, target, pixels16, false), "") << profile.name;
    }
    std::size_t count = 0;
    const BoundaryCase *cases = BoundaryCases(&count);
    for (std::size_t i = 0; i < count; ++i) {
        CTintaraEngine model;
        SetBoundaryEngine(model, cases[i]);
        EXPECT_EQ(tintara::test::CompareSums8(model, target, pixels8, false), "") << cases[i].name;
        EXPECT_EQ(tintara::test::CompareSums16(model, target, pixels16, true), "") << cases[i].name;
    }
}

// Later passes under a term count without a list read the terms that the
// last pixel left in the store, so a fast pass must leave them exactly as
// the straightforward walk does.
TEST_P(FastEdge, LeavesTheTermStoreAsTheReferenceDoes) {
    const Target target = GetParam();
    TINTARA_SKIP_UNLESS_AVAILABLE(target);
    const auto bytes = RandomBytes(6 * 1001, 5);
    for (const auto &profile : ExactnessProfiles()) {
        const auto model = tintara::test::ActivatedEngine(profile);
        for (int depth : {8, 16}) {
            CTintaraEngine reference, fast;
            CopyEngineState(*model, reference);
            CopyEngineState(*model, fast);
            auto expected = bytes, actual = bytes;
            if (depth == 8) {
                reference.CorrectPixels8(expected.data(), 7, 143, true);
                tintara::fast::CorrectPixels8On(target, fast, actual.data(), 7, 143, true);
            } else {
                reference.CorrectPixels16(expected.data(), 7, 143, false);
                tintara::fast::CorrectPixels16On(target, fast, actual.data(), 7, 143, false);
            }
            ASSERT_EQ(expected, actual);
            for (int k = 0; k < 40; ++k)
                EXPECT_EQ(std::memcmp(&Fields(reference).m_pTerms[40 * k], &Fields(fast).m_pTerms[40 * k], sizeof(float)), 0)
                    << profile.name << ", " << depth << "-bit, term " << k;
        }
    }
}

// Counts without a list (set by hand; a profile with one is refused) go to
// the straightforward walk, which reads terms left by the pass before.
TEST_P(FastEdge, TermCountsWithoutAListFollowTheReference) {
    const Target target = GetParam();
    TINTARA_SKIP_UNLESS_AVAILABLE(target);
    const auto &profiles = ExactnessProfiles();
    const auto model = tintara::test::ActivatedEngine(profiles.back()); // T = 35
    for (std::int32_t count : {0, 15, 17, 36, 51, 102}) {
        ASSERT_FALSE(tintara::IsSupportedTermCount(count / 3)) << count;
        CTintaraEngine reference, fast;
        CopyEngineState(*model, reference);
        CopyEngineState(*model, fast);
        auto expected = RandomBytes(3 * 500, 9), actual = expected;
        reference.CorrectPixels8(expected.data(), 1, 250, false);
        tintara::fast::CorrectPixels8On(target, fast, actual.data(), 1, 250, false);
        Fields(reference).m_nMatrixCount = Fields(fast).m_nMatrixCount = count;
        reference.CorrectPixels8(expected.data() + 750, 1, 250, false);
        tintara::fast::CorrectPixels8On(target, fast, actual.data() + 750, 1, 250, false);
        EXPECT_EQ(expected, actual) << "N = " << count;
    }
}

// No pixel: nothing is read or written, the term store included.
TEST_P(FastEdge, EmptyBuffersTouchNothing) {
    const Target target = GetParam();
    TINTARA_SKIP_UNLESS_AVAILABLE(target);
    const auto model = tintara::test::ActivatedEngine(ExactnessProfiles()[3]);
    CTintaraEngine engine;
    CopyEngineState(*model, engine);
    for (int k = 0; k < 40; ++k)
        Fields(engine).m_pTerms[40 * k] = -7.0f;
    std::uint8_t buffer[6] = {1, 2, 3, 4, 5, 6};
    for (auto [lines, pixels] : {std::pair{0u, 2u}, std::pair{2u, 0u}}) {
        tintara::fast::CorrectPixels8On(target, engine, buffer, lines, pixels, false);
        tintara::fast::CorrectPixels16On(target, engine, buffer, lines, pixels, false);
    }
    EXPECT_EQ(std::vector<int>(buffer, buffer + 6), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    for (int k = 0; k < 40; ++k)
        EXPECT_EQ(Fields(engine).m_pTerms[40 * k], -7.0f) << k;
}

INSTANTIATE_TEST_SUITE_P(Targets, FastEdge, testing::ValuesIn(tintara::fast::kAllTargets),
                         [](const testing::TestParamInfo<Target> &param) {
                             return tintara::test::TargetLabel(param.param);
                         });

// The best target is available and nothing stronger is.
TEST(FastDispatch, BestTargetIsTheStrongestAvailable) {
    Target best = Target::kSse2;
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
    ASSERT_TRUE(tintara::fast::BestTarget(&best));
#else
    if (!tintara::fast::BestTarget(&best))
        GTEST_SKIP() << "no fast kernels for this processor family";
#endif
    EXPECT_TRUE(tintara::fast::TargetAvailable(best));
    const Target x86Order[] = {Target::kSse2, Target::kSse4, Target::kAvx2, Target::kAvx512,
                               Target::kAvx512Vbmi};
    bool stronger = false;
    for (Target target : x86Order) {
        if (stronger) {
            EXPECT_FALSE(tintara::fast::TargetAvailable(target)) << tintara::fast::TargetName(target);
        }
        stronger = stronger || target == best;
    }
}

// The engine's passes take the fast path and give the reference's bytes.
TEST(FastDispatch, EnginePassesGiveTheReferenceBytes) {
    for (const auto &profile : ExactnessProfiles()) {
        const auto model = tintara::test::ActivatedEngine(profile);
        CTintaraEngine reference, engine;
        CopyEngineState(*model, reference);
        CopyEngineState(*model, engine);
        auto expected = RandomBytes(6 * 777, 3), actual = expected;
        tintara::test::DiscardTrace quiet;
        reference.CorrectPixels8(expected.data(), 3, 259, true);
        EXPECT_EQ(engine.TintaraFun(actual.data(), 3, 259, 1), 1);
        reference.CorrectPixels16(expected.data(), 1, 777, false);
        EXPECT_EQ(engine.TintaraFun30_36(reinterpret_cast<std::uint16_t *>(actual.data()), 1, 777, 0x10000),
                  1);
        EXPECT_EQ(expected, actual) << profile.name;
    }
}

} // namespace
