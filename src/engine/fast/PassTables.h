// What a fast pass derives from the engine when it starts: the weights in
// double precision and the 256-entry tables in the form the walkers read.
// Built on the stack for every call, so an engine whose fields were set by
// hand is read as it stands; no memory is obtained.
#ifndef TINTARA_ENGINE_FAST_PASSTABLES_H
#define TINTARA_ENGINE_FAST_PASSTABLES_H

#include <cstdint>

#include "engine/fast/KernelSet.h"

class CTintaraEngine;

namespace tintara::fast {

// A tone table and the two clamp results past its end (kClampHigh8 and
// kClampLow8, or the high bytes 256 and 257 of kClampHigh16/kClampLow16).
constexpr int kExtendedCurve = 258;

// Whether the term count has a list, so the kernels can compute it.
bool HasTermList(std::int32_t t);

// The engine's input and tone tables as they are, for the targets that look
// up 64 samples at once with byte permutes.
struct ByteTables {
    std::uint8_t input[3][256];
    std::uint8_t tone[3][256];
};

struct Tables8 {
    Weights weights;
    // r, g, b of every sample value: the input table, then the
    // normalisation of MakeTerms.
    float input[3][256];
    std::uint8_t curve[3][kExtendedCurve];
    ByteTables bytes;
};

struct Tables16 {
    Weights weights;
    // The input value of a sample is high[x >> 8] + low[x & 0xFF], exact
    // in float.
    float high[3][256];
    float low[3][256];
    // Tone table entry * 256: the high byte of the result.
    std::uint16_t curve[3][kExtendedCurve];
    ByteTables bytes;
};

void BuildTables8(const CTintaraEngine &engine, Tables8 &tables);
void BuildTables16(const CTintaraEngine &engine, Tables16 &tables);

} // namespace tintara::fast

#endif
