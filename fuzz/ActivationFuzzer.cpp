// A whole activation from an arbitrary profile file, then the 8-bit and the
// 16-bit pass over a small buffer. The profile is activated on two fresh
// engines whose stores start with different content: their passes must give
// the same pixels, so no pass may read a store place that the profile and
// the current pixel did not write. The exported passes and every fast
// kernel this processor can run must give exactly the pixels of the
// straightforward walks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "CheckedTrace.h"
#include "FuzzInputFile.h"
#include "engine/TermCounts.h"
#include "engine/TintaraEngine.h"
#include "engine/fast/FastPass.h"

namespace {

namespace fast = tintara::fast;

// An odd number of pixels per line leaves a tail after every SIMD width;
// 266 pixels take every 8-bit value in each channel.
constexpr std::size_t kLines = 2;
constexpr std::size_t kPixelsPerLine = 133;
constexpr std::size_t kSamples = kLines * kPixelsPerLine * 3;

template <int Fill> float *FilledStore(std::size_t count) {
    float *store = new (std::nothrow) float[count];
    if (store)
        for (std::size_t i = 0; i < count; ++i)
            store[i] = Fill == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(Fill);
    return store;
}

[[noreturn]] void Fail(const char *what, const char *where = "") {
    std::fprintf(stderr, "fuzz: %s %s\n", what, where);
    std::abort();
}

// Buffers as the passes see them: 8-bit samples, and 16-bit samples one byte
// past an aligned address, since hosts may hand any address.
struct Pixels {
    std::uint8_t samples8[kSamples];
    unsigned char bytes16[2 * kSamples + 1];

    unsigned char *Samples16() { return bytes16 + 1; }
    bool operator==(const Pixels &o) const {
        return std::memcmp(samples8, o.samples8, sizeof samples8) == 0 &&
               std::memcmp(bytes16 + 1, o.bytes16 + 1, sizeof bytes16 - 1) == 0;
    }

    Pixels() {
        for (std::size_t p = 0; p < kSamples / 3; ++p) {
            const std::uint32_t v[3] = {static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(p * 7 + 3),
                                        static_cast<std::uint32_t>(p * 13 + 5)};
            for (int c = 0; c < 3; ++c) {
                samples8[3 * p + c] = static_cast<std::uint8_t>(v[c] & 0xFFu);
                std::uint16_t s = static_cast<std::uint16_t>((v[c] * 40503u + 257u * v[c]) & 0xFFFFu);
                std::memcpy(Samples16() + 2 * (3 * p + c), &s, sizeof s);
            }
        }
        bytes16[0] = 0;
    }
};

struct Exported {
    std::int32_t ok8[2];
    std::int32_t ok16[2];
    Pixels pixels[2];
};

void RunExported(CTintaraEngine &engine, Exported &out) {
    for (int order = 0; order < 2; ++order) {
        Pixels &p = out.pixels[order];
        p = Pixels();
        const std::int32_t bgr = order == 0 ? 0 : 0x10001;
        out.ok8[order] = engine.TintaraFun(p.samples8, kLines, kPixelsPerLine, bgr);
        out.ok16[order] = engine.TintaraFun30_36(reinterpret_cast<std::uint16_t *>(p.Samples16()), kLines,
                                                 kPixelsPerLine, bgr);
    }
}

// The straightforward walks against the exported passes and every kernel.
void CheckFastPasses(CTintaraEngine &engine, const Exported &exported) {
    for (int order = 0; order < 2; ++order) {
        const bool bgr = order == 1;
        Pixels reference;
        engine.CorrectPixels8(reference.samples8, kLines, kPixelsPerLine, bgr);
        engine.CorrectPixels16(reference.Samples16(), kLines, kPixelsPerLine, bgr);
        if (!(exported.pixels[order] == reference))
            Fail("the exported passes differ from the straightforward walks");
        for (fast::Target target : fast::kAllTargets) {
            if (!fast::TargetAvailable(target))
                continue;
            Pixels p;
            fast::CorrectPixels8On(target, engine, p.samples8, kLines, kPixelsPerLine, bgr);
            fast::CorrectPixels16On(target, engine, p.Samples16(), kLines, kPixelsPerLine, bgr);
            if (!(p == reference))
                Fail("a fast kernel differs from the straightforward walks:", fast::TargetName(target));
        }
    }
}

void CheckEngineState(const CTintaraEngine &engine) {
    if (!engine.IsReady())
        return;
    const std::int32_t n = engine.MatrixCount();
    if (n < 0 || n >= tintara::kMatrixCountLimit)
        Fail("matrix count outside the counted range");
    if (n > 0 && !tintara::IsSupportedTermCount(n / 3))
        Fail("a term count without a term list was accepted");
}

Exported first, second;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tintara::fuzz::SilenceTrace();
    const char *path = tintara::fuzz::WriteInputFile(data, size);

    CTintaraEngine a(FilledStore<0>);
    CTintaraEngine b(FilledStore<3>);
    a.SetTintaraFileName(path);
    b.SetTintaraFileName(path);
    CheckEngineState(a);
    if (a.IsReady() != b.IsReady() || a.MatrixCount() != b.MatrixCount())
        Fail("the same profile activated differently");

    RunExported(a, first);
    RunExported(b, second);
    for (int order = 0; order < 2; ++order) {
        if (first.ok8[order] != (a.IsReady() ? 1 : 0) || first.ok16[order] != (a.IsReady() ? 1 : 0))
            Fail("pass result does not follow the ready flag");
        if (second.ok8[order] != first.ok8[order] || second.ok16[order] != first.ok16[order])
            Fail("pass results differ between the two engines");
        if (!(first.pixels[order] == second.pixels[order]))
            Fail("pixels depend on store content the profile did not write");
    }
    if (a.IsReady())
        CheckFastPasses(a, first);
    return 0;
}
