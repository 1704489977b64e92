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

// Positions of red and blue in a pixel; green is the middle sample.
template <bool kBgr> struct Order8 {
    // Sample positions are fixed at compile time, so the pixel loops carry no test for the channel
    // order.
    static constexpr std::size_t kRed = kBgr ? 2 : 0;
    static constexpr std::size_t kBlue = kBgr ? 0 : 2;
};

// r, g, b of n pixels, then zeros up to a whole number of kernel groups.
template <bool kBgr>
TINTARA_SCALAR_LOOPS void LoadBlock(const Tables8 &tables, const std::uint8_t *pixels, std::size_t n,
                                    std::size_t padded, Block &block) {
    // Gathers interleaved samples into one array per channel, the layout the kernel reads. Red
    // always lands in array 0, whatever the order in the pixel.
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t *pixel = pixels + 3 * i;
        block.in[0][i] = tables.input[0][pixel[Order8<kBgr>::kRed]];
        block.in[1][i] = tables.input[1][pixel[1]];
        block.in[2][i] = tables.input[2][pixel[Order8<kBgr>::kBlue]];
    }
    // The kernel also reads the slots from n to padded, so they need defined values.
    for (std::size_t i = n; i < padded; ++i)
        block.in[0][i] = block.in[1][i] = block.in[2][i] = 0.0f;
}

// The kernel's output is used directly as an index into the tone table. Only the first n results
// are written, so padding is dropped here.
template <bool kBgr>
TINTARA_SCALAR_LOOPS void StoreBlock(const Tables8 &tables, const Block &block, std::size_t n,
                                     std::uint8_t *pixels) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t *pixel = pixels + 3 * i;
        pixel[Order8<kBgr>::kRed] = tables.curve[0][block.out[0][i]];
        pixel[1] = tables.curve[1][block.out[1][i]];
        pixel[Order8<kBgr>::kBlue] = tables.curve[2][block.out[2][i]];
    }
}

// Each block is loaded, regressed and stored over its own pixels. The caller ensures that count is
// not zero.
template <bool kBgr>
void Walk8(const KernelSet &kernels, CTintaraEngine &engine, std::uint8_t *pScanData, std::size_t count) {
    Tables8 tables;
    BuildTables8(engine, tables);
    Block block;
    for (std::size_t start = 0; start < count; start += kBlockPixels) {
        const std::size_t n = std::min(kBlockPixels, count - start);
        std::uint8_t *pixels = pScanData + 3 * start;
        LoadBlock<kBgr>(tables, pixels, n, RoundUp(n, kernels.group), block);
        // The null argument means no raw channel sums are wanted; Sums8 passes an array in its
        // place.
        kernels.regress8(tables.weights, block, nullptr, RoundUp(n, kernels.group));
        // True for the final block only. This must stay ahead of StoreBlock, which overwrites the
        // original samples that are read here.
        if (start + n == count) {
            // The term store ends as the straightforward walk leaves it.
            const std::uint8_t *last = pixels + 3 * (n - 1);
            engine.MakeTerms(engine.m_linearR[last[Order8<kBgr>::kRed]], engine.m_linearG[last[1]],
                             engine.m_linearB[last[Order8<kBgr>::kBlue]]);
        }
        StoreBlock<kBgr>(tables, block, n, pixels);
    }
}

// Delivers the unclamped regression sums and leaves both the pixels and the engine unchanged. The
// sums array needs room for 3 * count doubles.
template <bool kBgr>
void Sums8(const KernelSet &kernels, const CTintaraEngine &engine, const std::uint8_t *pixels,
           std::size_t count, double *sums) {
    Tables8 tables;
    BuildTables8(engine, tables);
    Block block;
    // Laid out by channel: the sums of channel c start at c * kBlockPixels.
    double blockSums[3 * kBlockPixels];
    for (std::size_t start = 0; start < count; start += kBlockPixels) {
        const std::size_t n = std::min(kBlockPixels, count - start);
        const std::size_t padded = RoundUp(n, kernels.group);
        LoadBlock<kBgr>(tables, pixels + 3 * start, n, padded, block);
        kernels.regress8(tables.weights, block, blockSums, padded);
        // Turns the channel layout into pixel order: pixel 2, channel 1 of the first block moves
        // from blockSums[kBlockPixels + 2] to sums[7].
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                sums[3 * (start + i) + c] = blockSums[c * kBlockPixels + i];
    }
}

void Run8(const KernelSet *kernels, CTintaraEngine &engine, std::uint8_t *pScanData, std::size_t nLines,
          std::size_t nPixels, bool bgr) {
    // This test precedes the walk because both conditions are needed by the kernels; otherwise the
    // engine's own walk corrects the pixels.
    if (!kernels || !HasTermList(engine.TermCount())) {
        engine.CorrectPixels8(pScanData, nLines, nPixels, bgr);
        return;
    }
    const std::size_t count = nLines * nPixels;
    if (count == 0)
        return;
    // The channel order is tested once per call and becomes a template argument.
    if (bgr)
        Walk8<true>(*kernels, engine, pScanData, count);
    else
        Walk8<false>(*kernels, engine, pScanData, count);
}

} // namespace

// Integer division drops the remainder: for a multiple of 8, 13 gives 20 / 8 * 8 = 16, while 16
// stays 16 and 0 stays 0. The multiple must not be zero.
std::size_t RoundUp(std::size_t n, std::size_t multiple) { return (n + multiple - 1) / multiple * multiple; }

void CorrectPixels8(CTintaraEngine &engine, std::uint8_t *pScanData, std::size_t nLines, std::size_t nPixels,
                    bool bgr) {
    Run8(BestKernels(), engine, pScanData, nLines, nPixels, bgr);
}

// Takes the kernels of a named target instead of the best ones; a target without kernels still
// gets its pixels corrected through the engine's walk.
void CorrectPixels8On(Target target, CTintaraEngine &engine, std::uint8_t *pScanData, std::size_t nLines,
                      std::size_t nPixels, bool bgr) {
    Run8(KernelsFor(target), engine, pScanData, nLines, nPixels, bgr);
}

void ChannelSums8On(Target target, const CTintaraEngine &engine, const std::uint8_t *pixels,
                    std::size_t count, bool bgr, double *sums) {
    const KernelSet *kernels = KernelsFor(target);
    // There is no fallback here: the function returns silently and sums keeps its earlier
    // contents.
    if (!kernels || !HasTermList(engine.TermCount()))
        return;
    if (bgr)
        Sums8<true>(*kernels, engine, pixels, count, sums);
    else
        Sums8<false>(*kernels, engine, pixels, count, sums);
}

} // namespace tintara::fast
