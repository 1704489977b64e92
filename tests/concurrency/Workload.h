// What the concurrency tests run: profiles to activate in turn, and pixel
// buffers that touch every table entry.
#ifndef TINTARA_TESTS_CONCURRENCY_WORKLOAD_H
#define TINTARA_TESTS_CONCURRENCY_WORKLOAD_H

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "TempProfile.h"

namespace tintara::concurrency {

constexpr std::uint32_t kLines = 4;
constexpr std::uint32_t kPixels = 256;

// Every 8-bit value in every channel, channels shifted against each other.
inline std::vector<std::uint8_t> Pixels8() {
    std::vector<std::uint8_t> p(3 * kLines * kPixels);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<std::uint8_t>((i / 3) * (1 + i % 3) + i / (3 * kPixels));
    return p;
}

inline std::vector<std::uint16_t> Pixels16() {
    std::vector<std::uint16_t> p(3 * kLines * kPixels);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 16);
    return p;
}

// The profile of the correcting engine: a 10-term model, curves on all
// three channels.
inline std::string CorrectingProfile() {
    return "[Matrix]\n"
           "T0=1.02\nT1=-0.03\nT2=0.01\nT3=0.02\nT4=-0.01\nT5=0.01\nT6=-0.02\nT7=0.01\nT8=0.005\nT9=0.003\n"
           "T10=-0.02\nT11=1.05\nT12=-0.01\nT13=0.01\nT14=0.02\nT15=-0.01\nT16=0.01\nT17=-0.02\nT18=0."
           "01\nT19=0.002\n"
           "T20=0.01\nT21=-0.04\nT22=1.03\nT23=-0.01\nT24=0.01\nT25=0.02\nT26=-0.01\nT27=0.01\nT28=-0."
           "02\nT29=0.004\n"
           "[CoefR]\nR0=0.01\nR1=0.95\nR2=0.05\nR3=0\nR4=0\nR5=0\n"
           "[CoefG]\nG0=0\nG1=1\nG2=0\nG3=0\nG4=0\nG5=0\n"
           "[CoefB]\nB0=0\nB1=1.05\nB2=-0.05\nB3=0\nB4=0\nB5=0\n"
           "[CurvePoint]\nCount=2 1 1\nR=64 70 192 200\nG=128 135\nB=100 90\n";
}

// The profiles that the other engine is activated with, in turn: they
// differ in model, polynomials and curves (the second keeps the first's
// green and blue curves), and one path does not open.
struct ActivationRound {
    std::vector<std::string> paths;
};

inline ActivationRound MakeActivationRound(const test::TempDir &dir) {
    const std::string coefficients = "[CoefR]\nR0=0\nR1=1\nR2=0\nR3=0\nR4=0\nR5=0\n"
                                     "[CoefG]\nG0=0.02\nG1=0.9\nG2=0.08\nG3=0\nG4=0\nG5=0\n"
                                     "[CoefB]\nB0=0\nB1=1\nB2=0\nB3=0\nB4=0\nB5=0\n";
    ActivationRound round;
    round.paths.push_back(dir.WriteShort(
        "round-a.ini", "[Matrix]\nT0=1.05\nT1=-0.03\nT2=-0.02\nT3=0.01\n"
                       "T4=-0.04\nT5=1.08\nT6=-0.04\nT7=0.005\nT8=-0.01\n"
                       "T9=-0.06\nT10=1.07\nT11=0.004\n" +
                           coefficients + "[CurvePoint]\nCount=1 1 1\nR=128 140\nG=60 50\nB=200 210\n"));
    round.paths.push_back(dir.WriteShort("round-b.ini", "[Matrix]\nT0=0.9\nT1=0.05\nT2=0.05\nT3=0.1\nT4=0.8\n"
                                                   "T5=0.1\nT6=0.02\nT7=0.08\nT8=0.9\n" +
                                                       coefficients +
                                                       "[CurvePoint]\nCount=2 0 0\nR=64 80 190 180\n"));
    round.paths.push_back(dir.ShortPath() + "/missing.ini");
    round.paths.push_back(dir.WriteShort("round-c.ini", "[Matrix]\nT0=1.2\nT1=1.1\nT2=0.9\n"));
    return round;
}

// What one pass call pair (8-bit, then 16-bit) returned and left in its
// buffers.
struct PassOutcome {
    std::int32_t ok8 = 0, ok16 = 0;
    std::vector<std::uint8_t> pixels8 = Pixels8();
    std::vector<std::uint16_t> pixels16 = Pixels16();
    bool operator==(const PassOutcome &o) const {
        return ok8 == o.ok8 && ok16 == o.ok16 && pixels8 == o.pixels8 && pixels16 == o.pixels16;
    }
};

// Runs the two halves of a workload one after the other, or on two threads
// at once.
template <typename First, typename Second> void RunBoth(First first, Second second, bool atOnce) {
    if (!atOnce) {
        first();
        second();
        return;
    }
    std::thread a(first);
    std::thread b(second);
    a.join();
    b.join();
}

} // namespace tintara::concurrency

#endif
