// A whole activation from an arbitrary profile file, then an 8-bit and a
// 16-bit pass over a small buffer. The profile is activated on two fresh
// engines whose stores start with different content: their passes must give
// the same pixels, so no pass may read a store place that the profile and
// the current pixel did not write.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "CheckedTrace.h"
#include "FuzzInputFile.h"
#include "engine/TermCounts.h"
#include "engine/TintaraEngine.h"

namespace {

constexpr std::size_t kLines = 2;
constexpr std::size_t kPixelsPerLine = 128;
constexpr std::size_t kSamples = kLines * kPixelsPerLine * 3;

template <int Fill> float *FilledStore(std::size_t count) {
    float *store = new (std::nothrow) float[count];
    if (store)
        for (std::size_t i = 0; i < count; ++i)
            store[i] = Fill == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(Fill);
    return store;
}

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

// Every 8-bit value in each channel, and 16-bit values spread over the range
// with both bytes varying.
void FillPixels(std::uint8_t *pixels8, unsigned char *bytes16) {
    for (std::size_t i = 0; i < kSamples; ++i) {
        pixels8[i] = static_cast<std::uint8_t>((i * 85u + i / 3u) & 0xFFu);
        std::uint16_t s = static_cast<std::uint16_t>((i * 40503u) & 0xFFFFu);
        std::memcpy(bytes16 + 2 * i, &s, sizeof s);
    }
}

struct PassResult {
    std::int32_t ok8[2];
    std::int32_t ok16[2];
    std::uint8_t pixels8[2][kSamples];
    // One spare byte in front: the 16-bit pass must cope with any address.
    unsigned char bytes16[2][2 * kSamples + 1];
};

void RunPasses(CTintaraEngine &engine, PassResult &result) {
    for (int order = 0; order < 2; ++order) {
        std::uint8_t *p8 = result.pixels8[order];
        unsigned char *p16 = result.bytes16[order] + 1;
        FillPixels(p8, p16);
        const std::int32_t bgr = order == 0 ? 0 : 0x10001;
        result.ok8[order] = engine.TintaraFun(p8, kLines, kPixelsPerLine, bgr);
        result.ok16[order] =
            engine.TintaraFun30_36(reinterpret_cast<std::uint16_t *>(p16), kLines, kPixelsPerLine, bgr);
    }
}

void CheckEngineState(const CTintaraEngine &engine) {
    if (engine.m_bReady != 0 && engine.m_bReady != 1)
        Fail("ready flag is neither 0 nor 1");
    if (!engine.m_bReady)
        return;
    const std::int32_t n = engine.m_nMatrixCount;
    if (n < 0 || n >= tintara::kMatrixCountLimit)
        Fail("matrix count outside the counted range");
    if (n > 0 && !tintara::IsSupportedTermCount(n / 3))
        Fail("a term count without a term list was accepted");
}

PassResult first, second;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tintara::fuzz::SilenceTrace();
    const char *path = tintara::fuzz::WriteInputFile(data, size);

    CTintaraEngine a(FilledStore<0>);
    CTintaraEngine b(FilledStore<3>);
    a.SetTintaraFileName(path);
    b.SetTintaraFileName(path);
    CheckEngineState(a);
    if (a.m_bReady != b.m_bReady || a.m_nMatrixCount != b.m_nMatrixCount)
        Fail("the same profile activated differently");

    RunPasses(a, first);
    RunPasses(b, second);
    for (int order = 0; order < 2; ++order) {
        if (first.ok8[order] != a.m_bReady || first.ok16[order] != a.m_bReady)
            Fail("pass result does not follow the ready flag");
        if (second.ok8[order] != first.ok8[order] || second.ok16[order] != first.ok16[order])
            Fail("pass results differ between the two engines");
    }
    if (std::memcmp(first.pixels8, second.pixels8, sizeof first.pixels8) != 0)
        Fail("8-bit pixels depend on store content the profile did not write");
    if (std::memcmp(first.bytes16, second.bytes16, sizeof first.bytes16) != 0)
        Fail("16-bit pixels depend on store content the profile did not write");
    return 0;
}
