// The fast 16-bit walk: samples are moved with memcpy, so the buffer may
// start at any address; both bytes of a sample go through the input table,
// the high byte of the result through the extended tone table.
#include <algorithm>
#include <cstring>

#include "FastPass.h"
#include "KernelSet.h"
#include "PassTables.h"
#include "../TintaraEngine.h"

namespace tintara::fast {

namespace {

// Corrects 16-bit pixels in place, block by block. Walk16 splits the samples into three channel
// arrays, lets the kernel regress a whole padded block, and only then writes the results back over
// the same pixels. Run16 picks between this walk and the engine's own CorrectPixels16, and the two
// public functions differ only in how they choose the kernels. The engine's term store is shared
// state, so the walk finishes by setting it from the last pixel.
std::size_t RoundUp(std::size_t n, std::size_t multiple) { return (n + multiple - 1) / multiple * multiple; }

std::uint16_t LoadSample(const unsigned char *at) {
    std::uint16_t sample;
    std::memcpy(&sample, at, sizeof sample);
    return sample;
}

void StoreSample(unsigned char *at, std::uint16_t sample) { std::memcpy(at, &sample, sizeof sample); }

// Two small lookups and an addition stand in for one table of 65536 entries: 0x1234 gives
// high[0x12] + low[0x34].
float InputValue(const Tables16 &tables, int c, std::uint16_t x) {
    return tables.high[c][x >> 8] + tables.low[c][x & 0xFF];
}

// The low byte bypasses the curve: 0x1234 gives curve[0x12] | 0x34. The shift is not masked, so a
// u above 65535 selects entries past 255.
std::uint16_t Result(const Tables16 &tables, int c, std::uint32_t u) {
    return static_cast<std::uint16_t>(tables.curve[c][u >> 8] | (u & 0xFFu));
}

__attribute__((optimize("no-tree-vectorize"))) void Walk16(const KernelSet &kernels, CTintaraEngine &engine,
                                                           unsigned char *pScanData, std::size_t count,
                                                           bool bgr) {
    Tables16 tables;
    BuildTables16(engine, tables);
    // Byte offsets within a six-byte pixel: red is at 4 and blue at 0 for bgr, the reverse
    // otherwise.
    const std::size_t redAt = 2 * (bgr ? 2 : 0);
    const std::size_t greenAt = 2;
    const std::size_t blueAt = 2 * (bgr ? 0 : 2);
    Block block;
    float last[3] = {};
    for (std::size_t start = 0; start < count; start += kBlockPixels) {
        // The final block may be shorter than kBlockPixels.
        const std::size_t n = std::min(kBlockPixels, count - start);
        unsigned char *pixels = pScanData + 6 * start;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char *pixel = pixels + 6 * i;
            block.in[0][i] = InputValue(tables, 0, LoadSample(pixel + redAt));
            block.in[1][i] = InputValue(tables, 1, LoadSample(pixel + greenAt));
            block.in[2][i] = InputValue(tables, 2, LoadSample(pixel + blueAt));
        }
        // The kernel works on whole groups: with a group of 8, 13 pixels are padded to 16 and the
        // three extra slots are zeroed.
        const std::size_t padded = RoundUp(n, kernels.group);
        for (std::size_t i = n; i < padded; ++i)
            block.in[0][i] = block.in[1][i] = block.in[2][i] = 0.0f;
        kernels.regress16(tables.weights, block, padded);
        if (start + n == count)
            for (int c = 0; c < 3; ++c)
                last[c] = block.in[c][n - 1];
        // Runs to n, not padded, so results for the padding never reach the buffer.
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char *pixel = pixels + 6 * i;
            StoreSample(pixel + redAt, Result(tables, 0, block.out[0][i]));
            StoreSample(pixel + greenAt, Result(tables, 1, block.out[1][i]));
            StoreSample(pixel + blueAt, Result(tables, 2, block.out[2][i]));
        }
    }
    // The term store ends as the straightforward walk leaves it.
    engine.MakeTerms16(static_cast<std::int32_t>(last[0]), static_cast<std::int32_t>(last[1]),
                       static_cast<std::int32_t>(last[2]));
}

void Run16(const KernelSet *kernels, CTintaraEngine &engine, void *pScanData, std::size_t nLines,
           std::size_t nPixels, bool bgr) {
    // Without kernels for the target, or without a term list for this count, the engine's own walk
    // does the whole job.
    if (!kernels || !HasTermList(engine.TermCount())) {
        engine.CorrectPixels16(pScanData, nLines, nPixels, bgr);
        return;
    }
    // With no pixels the call returns without touching the term store, since there is no last
    // pixel to set it from.
    const std::size_t count = nLines * nPixels;
    if (count != 0)
        Walk16(*kernels, engine, static_cast<unsigned char *>(pScanData), count, bgr);
}

} // namespace

void CorrectPixels16(CTintaraEngine &engine, void *pScanData, std::size_t nLines, std::size_t nPixels,
                     bool bgr) {
    Run16(BestKernels(), engine, pScanData, nLines, nPixels, bgr);
}

void CorrectPixels16On(Target target, CTintaraEngine &engine, void *pScanData, std::size_t nLines,
                       std::size_t nPixels, bool bgr) {
    Run16(KernelsFor(target), engine, pScanData, nLines, nPixels, bgr);
}

} // namespace tintara::fast
