// The fast 8-bit walk: a block of pixels is read through the per-call input
// tables, regressed by the target's kernel and written back through the
// extended tone tables.
#include <algorithm>

#include "FastPass.h"
#include "KernelSet.h"
#include "PassTables.h"
#include "../TintaraEngine.h"

namespace tintara::fast {

namespace {

std::size_t RoundUp(std::size_t n, std::size_t multiple) { return (n + multiple - 1) / multiple * multiple; }

__attribute__((optimize("no-tree-vectorize"))) void Walk8(const KernelSet &kernels, CTintaraEngine &engine,
                                                          std::uint8_t *pScanData, std::size_t count,
                                                          bool bgr) {
    Tables8 tables;
    BuildTables8(engine, tables);
    const std::size_t redAt = bgr ? 2 : 0;
    const std::size_t blueAt = bgr ? 0 : 2;
    Block block;
    std::uint8_t last[3] = {};
    for (std::size_t start = 0; start < count; start += kBlockPixels) {
        const std::size_t n = std::min(kBlockPixels, count - start);
        std::uint8_t *pixels = pScanData + 3 * start;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t *pixel = pixels + 3 * i;
            block.in[0][i] = tables.input[0][pixel[redAt]];
            block.in[1][i] = tables.input[1][pixel[1]];
            block.in[2][i] = tables.input[2][pixel[blueAt]];
        }
        const std::size_t padded = RoundUp(n, kernels.group);
        for (std::size_t i = n; i < padded; ++i)
            block.in[0][i] = block.in[1][i] = block.in[2][i] = 0.0f;
        kernels.regress8(tables.weights, block, padded);
        if (start + n == count) {
            const std::uint8_t *pixel = pixels + 3 * (n - 1);
            last[0] = pixel[redAt];
            last[1] = pixel[1];
            last[2] = pixel[blueAt];
        }
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t *pixel = pixels + 3 * i;
            pixel[redAt] = tables.curve[0][block.out[0][i]];
            pixel[1] = tables.curve[1][block.out[1][i]];
            pixel[blueAt] = tables.curve[2][block.out[2][i]];
        }
    }
    // The term store ends as the straightforward walk leaves it.
    engine.MakeTerms(engine.m_linearR[last[0]], engine.m_linearG[last[1]], engine.m_linearB[last[2]]);
}

void Run8(const KernelSet *kernels, CTintaraEngine &engine, std::uint8_t *pScanData, std::size_t nLines,
          std::size_t nPixels, bool bgr) {
    if (!kernels || !HasTermList(engine.TermCount())) {
        engine.CorrectPixels8(pScanData, nLines, nPixels, bgr);
        return;
    }
    const std::size_t count = nLines * nPixels;
    if (count != 0)
        Walk8(*kernels, engine, pScanData, count, bgr);
}

} // namespace

void CorrectPixels8(CTintaraEngine &engine, std::uint8_t *pScanData, std::size_t nLines, std::size_t nPixels,
                    bool bgr) {
    Run8(BestKernels(), engine, pScanData, nLines, nPixels, bgr);
}

void CorrectPixels8On(Target target, CTintaraEngine &engine, std::uint8_t *pScanData, std::size_t nLines,
                      std::size_t nPixels, bool bgr) {
    Run8(KernelsFor(target), engine, pScanData, nLines, nPixels, bgr);
}

} // namespace tintara::fast
