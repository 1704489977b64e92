/*
 * Fills a caller-owned table struct from the engine, for 8-bit or 16-bit samples. Either builder
 * spreads the weights over vector lanes, converts the tables channel by channel, adds the clamp
 * slots and finally copies the raw bytes. The term count should have passed HasTermList first,
 * because the kernels return without results for a count they have no list for.
 */
#include "engine/fast/PassTables.h"

#include <cstring>

#include "engine/Normalisation.h"
#include "engine/TermCounts.h"
#include "engine/TintaraEngine.h"

namespace tintara::fast {

namespace {

// Each lane of row 3 * k + c holds the same weight, so a kernel of whatever width loads a full
// vector from the row's start. Term 2, channel 1 is row 7.
void BuildWeights(const CTintaraEngine &engine, Weights &weights) {
    weights.t = engine.TermCount();
    for (int k = 0; k < weights.t; ++k)
        for (int c = 0; c < 3; ++c)
            for (double &lane : weights.w[3 * k + c])
                lane = static_cast<double>(engine.Weight(c, k));
}

const std::uint8_t *InputTable(const CTintaraEngine &engine, int c) { return engine.InputTable(c); }

const std::uint8_t *CurveTable(const CTintaraEngine &engine, int c) { return engine.ToneTable(c); }

void CopyBytes(const CTintaraEngine &engine, ByteTables &bytes) {
    for (int c = 0; c < 3; ++c) {
        std::memcpy(bytes.input[c], InputTable(engine, c), 256);
        std::memcpy(bytes.tone[c], CurveTable(engine, c), 256);
    }
}

} // namespace

bool HasTermList(std::int32_t t) { return t <= kMaxTerms && IsSupportedTermCount(t); }

void BuildTables8(const CTintaraEngine &engine, Tables8 &tables) {
    BuildWeights(engine, tables.weights);
    for (int c = 0; c < 3; ++c) {
        const std::uint8_t *linear = InputTable(engine, c);
        const std::uint8_t *curve = CurveTable(engine, c);
        for (int i = 0; i < 256; ++i) {
            tables.input[c][i] =
                static_cast<float>(static_cast<double>(linear[i]) * static_cast<double>(kNormalise8));
            tables.curve[c][i] = curve[i];
        }
        // Sums above the range read 255 here and negative or not-a-number sums read 0, whatever
        // the tone table holds, so a lookup needs no branch.
        tables.curve[c][kClampHigh8] = 255;
        tables.curve[c][kClampLow8] = 0;
    }
    CopyBytes(engine, tables.bytes);
}

void BuildTables16(const CTintaraEngine &engine, Tables16 &tables) {
    BuildWeights(engine, tables.weights);
    for (int c = 0; c < 3; ++c) {
        const std::uint8_t *linear = InputTable(engine, c);
        const std::uint8_t *curve = CurveTable(engine, c);
        for (int i = 0; i < 256; ++i) {
            // With linear[i] == i, sample 0x1234 gives 4608 + 52 = 4660.
            tables.high[c][i] = static_cast<float>(linear[i] * 256);
            tables.low[c][i] = static_cast<float>(linear[i]);
            tables.curve[c][i] = static_cast<std::uint16_t>(curve[i] * 256);
        }
        // The shift turns the clamp values into slots 256 and 257; 0xFF00 equals a tone entry of
        // 255 times 256.
        tables.curve[c][kClampHigh16 >> 8] = 0xFF00;
        tables.curve[c][kClampLow16 >> 8] = 0;
    }
    CopyBytes(engine, tables.bytes);
}

} // namespace tintara::fast
