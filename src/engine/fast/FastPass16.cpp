// The fast 16-bit walk: samples are moved with memcpy, so the buffer may
// start at any address; both bytes of a sample go through the input table,
// the high byte of the result through the extended tone table.
#include <cstring>

#include "engine/fast/FastPass.h"
#include "engine/fast/KernelSet.h"
#include "engine/fast/PassTables.h"
#include "engine/TintaraEngine.h"

namespace tintara::fast {

namespace {

// Byte offsets of red, green and blue in a pixel.
template <bool kBgr> struct Order16 {
    static constexpr std::size_t kAt[3] = {kBgr ? 4u : 0u, 2u, kBgr ? 0u : 4u};
};

std::uint16_t LoadSample(const unsigned char *at) {
    std::uint16_t sample;
    std::memcpy(&sample, at, sizeof sample);
    return sample;
}

void StoreSample(unsigned char *at, std::uint16_t sample) { std::memcpy(at, &sample, sizeof sample); }

// The input values of n pixels, then zeros up to a whole number of groups.
template <bool kBgr>
void LoadBlock(const Tables16 &tables, const unsigned char *pixels, std::size_t n, std::size_t padded,
               Block &block) {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char *pixel = pixels + 6 * i;
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t x = LoadSample(pixel + Order16<kBgr>::kAt[c]);
            block.in[c][i] = tables.high[c][x >> 8] + tables.low[c][x & 0xFF];
        }
    }
    for (std::size_t i = n; i < padded; ++i)
        block.in[0][i] = block.in[1][i] = block.in[2][i] = 0.0f;
}

template <bool kBgr>
void StoreBlock(const Tables16 &tables, const Block &block, std::size_t n, unsigned char *pixels) {
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char *pixel = pixels + 6 * i;
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t u = block.out[c][i];
            const std::uint32_t result = tables.curve[c][u >> 8] | (u & 0xFFu);
            StoreSample(pixel + Order16<kBgr>::kAt[c], static_cast<std::uint16_t>(result));
        }
    }
}

// The target's own block reader where it has one.
template <bool kBgr>
void Load(const KernelSet &kernels, const Tables16 &tables, const unsigned char *pixels, std::size_t n,
          std::size_t padded, Block &block) {
    if (kernels.load16)
        kernels.load16(tables, pixels, n, padded, kBgr, block);
    else
        LoadBlock<kBgr>(tables, pixels, n, padded, block);
}

template <bool kBgr>
// leaveTerms, when given, is the engine whose term store ends as the
// straightforward walk leaves it; an engine shared between threads is only
// read.
void Walk16(const KernelSet &kernels, const CTintaraEngine &engine, CTintaraEngine *leaveTerms,
            unsigned char *pScanData, std::size_t count) {
    Tables16 tables;
    BuildTables16(engine, tables);
    Block block;
    ForEachBlock(count, kernels.group, [&](std::size_t start, std::size_t n, std::size_t padded) {
        unsigned char *pixels = pScanData + 6 * start;
        Load<kBgr>(kernels, tables, pixels, n, padded, block);
        kernels.regress16(tables.weights, block, nullptr, padded);
        if (leaveTerms && start + n == count) {
            // The term store ends as the straightforward walk leaves it; the
            // input values are whole numbers below 65536, exact in float.
            leaveTerms->MakeTerms16(static_cast<std::int32_t>(block.in[0][n - 1]),
                                    static_cast<std::int32_t>(block.in[1][n - 1]),
                                    static_cast<std::int32_t>(block.in[2][n - 1]));
        }
        if (kernels.store16)
            kernels.store16(tables, block, n, kBgr, pixels);
        else
            StoreBlock<kBgr>(tables, block, n, pixels);
    });
}

template <bool kBgr>
void Sums16(const KernelSet &kernels, const CTintaraEngine &engine, const unsigned char *pixels,
            std::size_t count, double *sums) {
    Tables16 tables;
    BuildTables16(engine, tables);
    Block block;
    double blockSums[3 * kBlockPixels];
    ForEachBlock(count, kernels.group, [&](std::size_t start, std::size_t n, std::size_t padded) {
        Load<kBgr>(kernels, tables, pixels + 6 * start, n, padded, block);
        kernels.regress16(tables.weights, block, blockSums, padded);
        InterleaveSums(blockSums, n, sums + 3 * start);
    });
}

void Run16(const KernelSet *kernels, CTintaraEngine &engine, void *pScanData, std::size_t nLines,
           std::size_t nPixels, bool bgr) {
    if (!kernels || !HasTermList(engine.TermCount())) {
        engine.CorrectPixels16(pScanData, nLines, nPixels, bgr);
        return;
    }
    const std::size_t count = nLines * nPixels;
    if (count == 0)
        return;
    if (bgr)
        Walk16<true>(*kernels, engine, &engine, static_cast<unsigned char *>(pScanData), count);
    else
        Walk16<false>(*kernels, engine, &engine, static_cast<unsigned char *>(pScanData), count);
}

// As the 8-bit lines: packed ones as one run, padded ones line by line.
void SharedLines16(const KernelSet *kernels, const CTintaraEngine &engine, void *pixels, std::size_t lines,
                   std::size_t perLine, std::size_t lineBytes, bool bgr) {
    if (!kernels || lines == 0 || perLine == 0)
        return;
    const auto run = [&](unsigned char *start, std::size_t count) {
        if (bgr)
            Walk16<true>(*kernels, engine, nullptr, start, count);
        else
            Walk16<false>(*kernels, engine, nullptr, start, count);
    };
    auto *bytes = static_cast<unsigned char *>(pixels);
    if (lineBytes == 6 * perLine) {
        run(bytes, lines * perLine);
        return;
    }
    for (std::size_t line = 0; line < lines; ++line)
        run(bytes + line * lineBytes, perLine);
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

void ChannelSums16On(Target target, const CTintaraEngine &engine, const void *pixels, std::size_t count,
                     bool bgr, double *sums) {
    const KernelSet *kernels = KernelsFor(target);
    if (!kernels || !HasTermList(engine.TermCount()))
        return;
    const auto *bytes = static_cast<const unsigned char *>(pixels);
    if (bgr)
        Sums16<true>(*kernels, engine, bytes, count, sums);
    else
        Sums16<false>(*kernels, engine, bytes, count, sums);
}

void CorrectSharedLines16On(Target target, const CTintaraEngine &engine, void *pixels, std::size_t lines,
                            std::size_t perLine, std::size_t lineBytes, bool bgr) {
    SharedLines16(KernelsFor(target), engine, pixels, lines, perLine, lineBytes, bgr);
}

void CorrectSharedLines16(const CTintaraEngine &engine, void *pixels, std::size_t lines, std::size_t perLine,
                          std::size_t lineBytes, bool bgr) {
    SharedLines16(BestKernels(), engine, pixels, lines, perLine, lineBytes, bgr);
}

} // namespace tintara::fast
