// Throughput of the pixel passes on 12-megapixel buffers corrected in place:
// the fast pass on each available target and the straightforward reference
// for T = 4, 10, 20, 35 at both depths, Little CMS 2 matrix-shaper
// transforms of the same buffers, and two floors (memcpy, one 256-entry
// lookup a sample). Every iteration starts from the same image.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <unistd.h>

#include "BenchProfiles.h"
#include "RatioReport.h"
#include "engine/TintaraEngine.h"
#include "engine/fast/FastPass.h"

namespace {

using tintara::bench::EngineFor;
using tintara::bench::FloorName;
using tintara::bench::LittleCmsName;
using tintara::bench::PassName;
using tintara::fast::Target;

constexpr std::size_t kWidth = 4000;
constexpr std::size_t kHeight = 3000;
constexpr std::size_t kPixels = kWidth * kHeight;
constexpr std::size_t kSamples = 3 * kPixels;
const std::vector<int> kTermCounts = {4, 10, 20, 35};

// A scan-like image: smooth gradients with grain, the same for both depths.
struct Images {
    std::vector<std::uint8_t> source8, work8, copy8;
    std::vector<std::uint16_t> source16, work16, copy16;
};

Images &TheImages() {
    static Images images = [] {
        Images made;
        made.source8.resize(kSamples);
        made.source16.resize(kSamples);
        std::mt19937 grain(12345);
        for (std::size_t y = 0; y < kHeight; ++y)
            for (std::size_t x = 0; x < kWidth; ++x) {
                const std::size_t at = 3 * (y * kWidth + x);
                const auto noise = static_cast<std::uint32_t>(grain());
                const std::uint32_t level[3] = {
                    static_cast<std::uint32_t>(x * 65535 / kWidth),
                    static_cast<std::uint32_t>(y * 65535 / kHeight),
                    static_cast<std::uint32_t>((x + y) * 65535 / (kWidth + kHeight)),
                };
                for (int c = 0; c < 3; ++c) {
                    const std::uint32_t v = (level[c] + ((noise >> (8 * c)) & 0x7FF)) & 0xFFFF;
                    made.source16[at + c] = static_cast<std::uint16_t>(v);
                    made.source8[at + c] = static_cast<std::uint8_t>(v >> 8);
                }
            }
        made.work8 = made.source8;
        made.copy8.resize(kSamples);
        made.work16 = made.source16;
        made.copy16.resize(kSamples);
        return made;
    }();
    return images;
}

void Restart(benchmark::State &state, std::vector<std::uint8_t> &work, const std::vector<std::uint8_t> &src) {
    state.PauseTiming();
    std::memcpy(work.data(), src.data(), src.size());
    state.ResumeTiming();
}

void Restart(benchmark::State &state, std::vector<std::uint16_t> &work,
             const std::vector<std::uint16_t> &src) {
    state.PauseTiming();
    std::memcpy(work.data(), src.data(), src.size() * sizeof src[0]);
    state.ResumeTiming();
}

void CountPixels(benchmark::State &state) {
    state.counters[tintara::bench::kRateCounter] =
        benchmark::Counter(static_cast<double>(kPixels), benchmark::Counter::kIsIterationInvariantRate);
}

enum class Walk { kReference, kFast };

void Pass8(benchmark::State &state, int t, Walk walk, Target target) {
    CTintaraEngine &engine = EngineFor(t);
    Images &images = TheImages();
    for (auto _ : state) {
        Restart(state, images.work8, images.source8);
        if (walk == Walk::kReference)
            engine.CorrectPixels8(images.work8.data(), kHeight, kWidth, false);
        else
            tintara::fast::CorrectPixels8On(target, engine, images.work8.data(), kHeight, kWidth, false);
        benchmark::ClobberMemory();
    }
    CountPixels(state);
}

void Pass16(benchmark::State &state, int t, Walk walk, Target target) {
    CTintaraEngine &engine = EngineFor(t);
    Images &images = TheImages();
    for (auto _ : state) {
        Restart(state, images.work16, images.source16);
        if (walk == Walk::kReference)
            engine.CorrectPixels16(images.work16.data(), kHeight, kWidth, false);
        else
            tintara::fast::CorrectPixels16On(target, engine, images.work16.data(), kHeight, kWidth, false);
        benchmark::ClobberMemory();
    }
    CountPixels(state);
}

// sRGB to a gamma-2.2 RGB space with Adobe RGB primaries: both matrix-shaper
// profiles, so Little CMS takes its matrix-shaper path.
cmsHTRANSFORM MakeTransform(cmsUInt32Number format) {
    cmsHPROFILE source = cmsCreate_sRGBProfile();
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve *curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE destination = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsHTRANSFORM transform = cmsCreateTransform(source, format, destination, format, INTENT_PERCEPTUAL, 0);
    cmsFreeToneCurve(gamma);
    cmsCloseProfile(source);
    cmsCloseProfile(destination);
    return transform;
}

void LittleCms8(benchmark::State &state) {
    cmsHTRANSFORM transform = MakeTransform(TYPE_RGB_8);
    Images &images = TheImages();
    for (auto _ : state) {
        Restart(state, images.work8, images.source8);
        cmsDoTransform(transform, images.work8.data(), images.work8.data(), kPixels);
        benchmark::ClobberMemory();
    }
    cmsDeleteTransform(transform);
    CountPixels(state);
}

void LittleCms16(benchmark::State &state) {
    cmsHTRANSFORM transform = MakeTransform(TYPE_RGB_16);
    Images &images = TheImages();
    for (auto _ : state) {
        Restart(state, images.work16, images.source16);
        cmsDoTransform(transform, images.work16.data(), images.work16.data(), kPixels);
        benchmark::ClobberMemory();
    }
    cmsDeleteTransform(transform);
    CountPixels(state);
}

void Memcpy8(benchmark::State &state) {
    Images &images = TheImages();
    for (auto _ : state) {
        std::memcpy(images.copy8.data(), images.work8.data(), kSamples);
        benchmark::ClobberMemory();
    }
    CountPixels(state);
}

void Memcpy16(benchmark::State &state) {
    Images &images = TheImages();
    for (auto _ : state) {
        std::memcpy(images.copy16.data(), images.work16.data(), kSamples * sizeof(std::uint16_t));
        benchmark::ClobberMemory();
    }
    CountPixels(state);
}

// Every sample once through a 256-entry table, in place.
void Lookup8(benchmark::State &state) {
    Images &images = TheImages();
    std::uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint8_t>(255 - i);
    for (auto _ : state) {
        std::uint8_t *sample = images.work8.data();
        for (std::size_t i = 0; i < kSamples; ++i)
            sample[i] = table[sample[i]];
        benchmark::ClobberMemory();
    }
    CountPixels(state);
}

// The high byte of every sample through a 256-entry table, as the 16-bit
// pass's output step.
void Lookup16(benchmark::State &state) {
    Images &images = TheImages();
    std::uint16_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint16_t>((255 - i) << 8);
    for (auto _ : state) {
        std::uint16_t *sample = images.work16.data();
        for (std::size_t i = 0; i < kSamples; ++i)
            sample[i] = static_cast<std::uint16_t>(table[sample[i] >> 8] | (sample[i] & 0xFF));
        benchmark::ClobberMemory();
    }
    CountPixels(state);
}

void Register(benchmark::internal::Benchmark *benchmark) { benchmark->Unit(benchmark::kMillisecond); }

} // namespace

int main(int argc, char **argv) {
    Target best = Target::kSse2;
    const bool haveFast = tintara::fast::BestTarget(&best);
    for (int t : kTermCounts) {
        Register(benchmark::RegisterBenchmark(PassName(8, "reference", t).c_str(), Pass8, t, Walk::kReference,
                                              best));
        Register(benchmark::RegisterBenchmark(PassName(16, "reference", t).c_str(), Pass16, t,
                                              Walk::kReference, best));
        if (!haveFast)
            continue;
        Register(benchmark::RegisterBenchmark(PassName(8, "fast", t).c_str(), Pass8, t, Walk::kFast, best));
        Register(benchmark::RegisterBenchmark(PassName(16, "fast", t).c_str(), Pass16, t, Walk::kFast, best));
        for (Target target : tintara::fast::kAllTargets) {
            if (target == best || !tintara::fast::TargetAvailable(target))
                continue;
            const std::string name = tintara::fast::TargetName(target);
            Register(
                benchmark::RegisterBenchmark(PassName(8, name, t).c_str(), Pass8, t, Walk::kFast, target));
            Register(
                benchmark::RegisterBenchmark(PassName(16, name, t).c_str(), Pass16, t, Walk::kFast, target));
        }
    }
    Register(benchmark::RegisterBenchmark(LittleCmsName(8).c_str(), LittleCms8));
    Register(benchmark::RegisterBenchmark(LittleCmsName(16).c_str(), LittleCms16));
    Register(benchmark::RegisterBenchmark(FloorName("memcpy", 8).c_str(), Memcpy8));
    Register(benchmark::RegisterBenchmark(FloorName("memcpy", 16).c_str(), Memcpy16));
    Register(benchmark::RegisterBenchmark(FloorName("lookup", 8).c_str(), Lookup8));
    Register(benchmark::RegisterBenchmark(FloorName("lookup", 16).c_str(), Lookup16));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Colours only on a terminal: the output is also pasted into reports.
    tintara::bench::RatioReporter reporter(isatty(fileno(stdout)) != 0);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable(kTermCounts, haveFast ? tintara::fast::TargetName(best) : "none");
    benchmark::Shutdown();
    return 0;
}
