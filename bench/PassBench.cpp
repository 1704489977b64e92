// Throughput of the pixel passes on 12-megapixel buffers corrected in place:
// the fast pass on each available target and the straightforward reference
// for T = 4, 10, 20, 35 at both depths, Little CMS 2 matrix-shaper
// transforms of the same buffers, and two floors (memcpy, one 256-entry
// lookup a sample). Every iteration starts from the same image.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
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

// The buffers of one depth: the image, the one corrected in place, and a
// destination for memcpy.
template <class Sample> struct Buffers { std::vector<Sample> source, work, copy; };

// A scan-like image: smooth gradients with grain, the same for both depths.
struct Images {
    Buffers<std::uint8_t> depth8;
    Buffers<std::uint16_t> depth16;
};

Images MakeImages() {
    Images made;
    made.depth8.source.resize(kSamples);
    made.depth16.source.resize(kSamples);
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
                made.depth16.source[at + c] = static_cast<std::uint16_t>(v);
                made.depth8.source[at + c] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    made.depth8.work = made.depth8.source;
    made.depth8.copy.resize(kSamples);
    made.depth16.work = made.depth16.source;
    made.depth16.copy.resize(kSamples);
    return made;
}

template <class Sample> Buffers<Sample> &TheBuffers() {
    static Images images = MakeImages();
    if constexpr (sizeof(Sample) == 1)
        return images.depth8;
    else
        return images.depth16;
}

// Every corrected iteration starts from the same image.
template <class Sample> Buffers<Sample> &Restart(benchmark::State &state) {
    Buffers<Sample> &buffers = TheBuffers<Sample>();
    state.PauseTiming();
    std::memcpy(buffers.work.data(), buffers.source.data(), kSamples * sizeof(Sample));
    state.ResumeTiming();
    return buffers;
}

void CountPixels(benchmark::State &state) {
    state.counters[tintara::bench::kRateCounter] =
        benchmark::Counter(static_cast<double>(kPixels), benchmark::Counter::kIsIterationInvariantRate);
}

enum class Walk { kReference, kFast };

template <class Sample> void Pass(benchmark::State &state, int t, Walk walk, Target target) {
    CTintaraEngine &engine = EngineFor(t);
    TheBuffers<Sample>();
    for (auto _ : state) {
        Sample *work = Restart<Sample>(state).work.data();
        if constexpr (sizeof(Sample) == 1) {
            if (walk == Walk::kReference)
                engine.CorrectPixels8(work, kHeight, kWidth, false);
            else
                tintara::fast::CorrectPixels8On(target, engine, work, kHeight, kWidth, false);
        } else {
            if (walk == Walk::kReference)
                engine.CorrectPixels16(work, kHeight, kWidth, false);
            else
                tintara::fast::CorrectPixels16On(target, engine, work, kHeight, kWidth, false);
        }
        benchmark::ClobberMemory();
    }
    CountPixels(state);
}

// sRGB to a gamma-2.2 RGB space with Adobe RGB primaries, both matrix-shaper
// profiles. Little CMS takes its matrix-shaper path for 8-bit samples only:
// a 16-bit RGB transform is optimised into a precalculated table
// (linearising curves and a three-dimensional table, interpolated), so the
// 16-bit column times that table, not the matrix and curves.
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

template <class Sample> void LittleCms(benchmark::State &state) {
    cmsHTRANSFORM transform = MakeTransform(sizeof(Sample) == 1 ? TYPE_RGB_8 : TYPE_RGB_16);
    TheBuffers<Sample>();
    for (auto _ : state) {
        Sample *work = Restart<Sample>(state).work.data();
        cmsDoTransform(transform, work, work, kPixels);
        benchmark::ClobberMemory();
    }
    cmsDeleteTransform(transform);
    CountPixels(state);
}

template <class Sample> void Memcpy(benchmark::State &state) {
    Buffers<Sample> &buffers = TheBuffers<Sample>();
    for (auto _ : state) {
        std::memcpy(buffers.copy.data(), buffers.work.data(), kSamples * sizeof(Sample));
        benchmark::ClobberMemory();
    }
    CountPixels(state);
}

// Every sample once through a 256-entry table, in place; for 16-bit
// samples the high byte, as the pass's output step.
template <class Sample> void Lookup(benchmark::State &state) {
    Buffers<Sample> &buffers = TheBuffers<Sample>();
    Sample table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<Sample>(sizeof(Sample) == 1 ? 255 - i : (255 - i) << 8);
    for (auto _ : state) {
        Sample *sample = buffers.work.data();
        for (std::size_t i = 0; i < kSamples; ++i) {
            if constexpr (sizeof(Sample) == 1)
                sample[i] = table[sample[i]];
            else
                sample[i] = static_cast<Sample>(table[sample[i] >> 8] | (sample[i] & 0xFF));
        }
        benchmark::ClobberMemory();
    }
    CountPixels(state);
}

// Milliseconds, and the highest rate of the repetitions beside mean and
// median, so that the table can be had from the aggregates alone too.
void Register(benchmark::internal::Benchmark *benchmark) {
    benchmark->Unit(benchmark::kMillisecond);
    benchmark->ComputeStatistics(tintara::bench::kBestStatistic, [](const std::vector<double> &values) {
        return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    });
}

} // namespace

int main(int argc, char **argv) {
    Target best = Target::kSse2;
    const bool haveFast = tintara::fast::BestTarget(&best);
    // Both depths of one pass; kind names the walk or the target.
    auto addPasses = [](const std::string &kind, int t, Walk walk, Target target) {
        Register(
            benchmark::RegisterBenchmark(PassName(8, kind, t).c_str(), Pass<std::uint8_t>, t, walk, target));
        Register(benchmark::RegisterBenchmark(PassName(16, kind, t).c_str(), Pass<std::uint16_t>, t, walk,
                                              target));
    };
    for (int t : kTermCounts) {
        addPasses("reference", t, Walk::kReference, best);
        if (!haveFast)
            continue;
        addPasses("fast", t, Walk::kFast, best);
        for (Target target : tintara::fast::kAllTargets)
            if (target != best && tintara::fast::TargetAvailable(target))
                addPasses(tintara::fast::TargetName(target), t, Walk::kFast, target);
    }
    Register(benchmark::RegisterBenchmark(LittleCmsName(8).c_str(), LittleCms<std::uint8_t>));
    Register(benchmark::RegisterBenchmark(LittleCmsName(16).c_str(), LittleCms<std::uint16_t>));
    Register(benchmark::RegisterBenchmark(FloorName("memcpy", 8).c_str(), Memcpy<std::uint8_t>));
    Register(benchmark::RegisterBenchmark(FloorName("memcpy", 16).c_str(), Memcpy<std::uint16_t>));
    Register(benchmark::RegisterBenchmark(FloorName("lookup", 8).c_str(), Lookup<std::uint8_t>));
    Register(benchmark::RegisterBenchmark(FloorName("lookup", 16).c_str(), Lookup<std::uint16_t>));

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
