// The fast 8-bit walk: a block of pixels is read through the per-call input
// tables, regressed by the target's kernel and written back through the
// extended tone tables.
#include <cstring>

#include "engine/fast/FastPass.h"
#include "engine/fast/KernelSet.h"
#include "engine/fast/PassTables.h"
#include "engine/TintaraEngine.h"

namespace tintara::fast {

namespace {

// Positions of red and blue in a pixel; green is the middle sample.
template <bool kBgr> struct Order8 {
    static constexpr std::size_t kRed = kBgr ? 2 : 0;
    static constexpr std::size_t kBlue = kBgr ? 0 : 2;
};

// Four pixels are twelve bytes, moved as one 8-byte and one 4-byte word:
// fewer memory operations than byte by byte (little-endian hosts).
constexpr std::size_t kQuad = 4;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kWordMoves = true;
#else
// Also chosen when the compiler defines no __BYTE_ORDER__. The quad loops then drop out and the
// byte loops, starting from i = 0, handle every pixel.
constexpr bool kWordMoves = false;
#endif

struct QuadBytes {
    std::uint64_t low;  // bytes 0 to 7
    std::uint32_t high; // bytes 8 to 11
    // j runs from 0 to 11. The fourth pixel's last sample is byte 3 * 3 + 2 = 11, read as high >>
    // 24.
    unsigned Byte(std::size_t j) const {
        return static_cast<unsigned>(j < 8 ? (low >> (8 * j)) & 0xFF : (high >> (8 * (j - 8))) & 0xFF);
    }
};

// r, g, b of n pixels, then zeros up to a whole number of kernel groups.
template <bool kBgr>
void LoadBlock(const Tables8 &tables, const std::uint8_t *pixels, std::size_t n, std::size_t padded,
               Block &block) {
    constexpr std::size_t kAt[3] = {Order8<kBgr>::kRed, 1, Order8<kBgr>::kBlue};
    std::size_t i = 0;
    if constexpr (kWordMoves) {
        // The bound keeps each 12-byte read within the n pixels. With n = 6 one quad is taken, and
        // pixels 4 and 5 fall to the byte loop.
        for (; i + kQuad <= n; i += kQuad) {
            QuadBytes quad;
            std::memcpy(&quad.low, pixels + 3 * i, 8);
            std::memcpy(&quad.high, pixels + 3 * i + 8, 4);
            for (std::size_t j = 0; j < kQuad; ++j)
                for (int c = 0; c < 3; ++c)
                    block.in[c][i + j] = tables.input[c][quad.Byte(3 * j + kAt[c])];
        }
    }
    for (; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            block.in[c][i] = tables.input[c][pixels[3 * i + kAt[c]]];
    // The kernel works in whole groups, so lanes past n need defined values. With n = 5 and a
    // group of 4, padded is 8 and pixels 5 to 7 are zero; their results are dropped because
    // StoreBlock stops at n.
    for (i = n; i < padded; ++i)
        block.in[0][i] = block.in[1][i] = block.in[2][i] = 0.0f;
}

template <bool kBgr>
void StoreBlock(const Tables8 &tables, const Block &block, std::size_t n, std::uint8_t *pixels) {
    constexpr std::size_t kAt[3] = {Order8<kBgr>::kRed, 1, Order8<kBgr>::kBlue};
    // Picks channel c's field out of the packed word (shifts 0, 10 and 20) and looks it up.
    // Clamped results need no branch here: index 256 reads the extra entry equal to entry 255, and
    // 257 the one equal to entry 0.
    auto result = [&tables](std::uint32_t indexes, int c) -> std::uint32_t {
        return tables.curve[c][(indexes >> (kIndexBits * c)) & kIndexMask];
    };
    std::size_t i = 0;
    if constexpr (kWordMoves) {
        for (; i + kQuad <= n; i += kQuad) {
            // Bytes are ORed in, so both words must start at zero, and each result must fit in
            // eight bits or it would spill into its neighbour. Sample 2 of the third pixel is byte
            // 8, the lowest byte of high.
            std::uint64_t low = 0;
            std::uint32_t high = 0;
            for (std::size_t j = 0; j < kQuad; ++j) {
                const std::uint32_t indexes = block.out[0][i + j];
                for (int c = 0; c < 3; ++c) {
                    const std::size_t byte = 3 * j + kAt[c];
                    if (byte < 8)
                        low |= static_cast<std::uint64_t>(result(indexes, c)) << (8 * byte);
                    else
                        high |= result(indexes, c) << (8 * (byte - 8));
                }
            }
            std::memcpy(pixels + 3 * i, &low, 8);
            std::memcpy(pixels + 3 * i + 8, &high, 4);
        }
    }
    for (; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            pixels[3 * i + kAt[c]] = static_cast<std::uint8_t>(result(block.out[0][i], c));
}

// The target's own block reader where it has one.
template <bool kBgr>
void Load(const KernelSet &kernels, const Tables8 &tables, const std::uint8_t *pixels, std::size_t n,
          std::size_t padded, Block &block) {
    if (kernels.load8)
        kernels.load8(tables, pixels, n, padded, kBgr, block);
    else
        LoadBlock<kBgr>(tables, pixels, n, padded, block);
}

template <bool kBgr>
// leaveTerms, when given, is the engine whose term store ends as the
// straightforward walk leaves it; an engine shared between threads is only
// read.
void Walk8(const KernelSet &kernels, const CTintaraEngine &engine, CTintaraEngine *leaveTerms,
            std::uint8_t *pScanData, std::size_t count) {
    Tables8 tables;
    BuildTables8(engine, tables);
    Block block;
    ForEachBlock(count, kernels.group, [&](std::size_t start, std::size_t n, std::size_t padded) {
        std::uint8_t *pixels = pScanData + 3 * start;
        Load<kBgr>(kernels, tables, pixels, n, padded, block);
        kernels.regress8(tables.weights, block, nullptr, padded);
        if (leaveTerms && start + n == count) {
            // The term store ends as the straightforward walk leaves it.
            const std::uint8_t *last = pixels + 3 * (n - 1);
            leaveTerms->MakeTerms(engine.InputTable(0)[last[Order8<kBgr>::kRed]], engine.InputTable(1)[last[1]],
                                  engine.InputTable(2)[last[Order8<kBgr>::kBlue]]);
        }
        if (kernels.store8)
            kernels.store8(tables, block, n, kBgr, pixels);
        else
            StoreBlock<kBgr>(tables, block, n, pixels);
    });
}

template <bool kBgr>
void Sums8(const KernelSet &kernels, const CTintaraEngine &engine, const std::uint8_t *pixels,
           std::size_t count, double *sums) {
    Tables8 tables;
    BuildTables8(engine, tables);
    Block block;
    double blockSums[3 * kBlockPixels];
    ForEachBlock(count, kernels.group, [&](std::size_t start, std::size_t n, std::size_t padded) {
        Load<kBgr>(kernels, tables, pixels + 3 * start, n, padded, block);
        kernels.regress8(tables.weights, block, blockSums, padded);
        InterleaveSums(blockSums, n, sums + 3 * start);
    });
}

void Run8(const KernelSet *kernels, CTintaraEngine &engine, std::uint8_t *pScanData, std::size_t nLines,
          std::size_t nPixels, bool bgr) {
    if (!kernels || !HasTermList(engine.TermCount())) {
        engine.CorrectPixels8(pScanData, nLines, nPixels, bgr);
        return;
    }
    // Lines are taken as contiguous, with no padding bytes between them, so the image is walked as
    // one run and blocks may span line ends.
    const std::size_t count = nLines * nPixels;
    // An empty image leaves the engine's term store as it was.
    if (count == 0)
        return;
    // The sample order is settled once here as a template argument, so the per-pixel loops use
    // constant offsets.
    if (bgr)
        Walk8<true>(*kernels, engine, &engine, pScanData, count);
    else
        Walk8<false>(*kernels, engine, &engine, pScanData, count);
}

// Packed lines are one run of pixels, as the exports correct them; padded
// ones go line by line, so nothing between lines is read or written.
void SharedLines8(const KernelSet *kernels, const CTintaraEngine &engine, std::uint8_t *pixels,
                  std::size_t lines, std::size_t perLine, std::size_t lineBytes, bool bgr) {
    if (!kernels || lines == 0 || perLine == 0)
        return;
    const auto run = [&](std::uint8_t *start, std::size_t count) {
        if (bgr)
            Walk8<true>(*kernels, engine, nullptr, start, count);
        else
            Walk8<false>(*kernels, engine, nullptr, start, count);
    };
    if (lineBytes == 3 * perLine) {
        run(pixels, lines * perLine);
        return;
    }
    for (std::size_t line = 0; line < lines; ++line)
        run(pixels + line * lineBytes, perLine);
}

} // namespace

void CorrectPixels8(CTintaraEngine &engine, std::uint8_t *pScanData, std::size_t nLines, std::size_t nPixels,
                    bool bgr) {
    Run8(BestKernels(), engine, pScanData, nLines, nPixels, bgr);
}

void CorrectPixels8On(Target target, CTintaraEngine &engine, std::uint8_t *pScanData, std::size_t nLines,
                      std::size_t nPixels, bool bgr) {
    // A target without kernels yields nullptr, which sends Run8 to the straightforward walk.
    Run8(KernelsFor(target), engine, pScanData, nLines, nPixels, bgr);
}

void ChannelSums8On(Target target, const CTintaraEngine &engine, const std::uint8_t *pixels,
                    std::size_t count, bool bgr, double *sums) {
    const KernelSet *kernels = KernelsFor(target);
    // On this early return sums is left unwritten.
    if (!kernels || !HasTermList(engine.TermCount()))
        return;
    if (bgr)
        Sums8<true>(*kernels, engine, pixels, count, sums);
    else
        Sums8<false>(*kernels, engine, pixels, count, sums);
}

bool SharedPassAvailable(const CTintaraEngine &engine) {
    return BestKernels() != nullptr && HasTermList(engine.TermCount());
}

void CorrectSharedLines8On(Target target, const CTintaraEngine &engine, std::uint8_t *pixels,
                           std::size_t lines, std::size_t perLine, std::size_t lineBytes, bool bgr) {
    SharedLines8(KernelsFor(target), engine, pixels, lines, perLine, lineBytes, bgr);
}

void CorrectSharedLines8(const CTintaraEngine &engine, std::uint8_t *pixels, std::size_t lines,
                         std::size_t perLine, std::size_t lineBytes, bool bgr) {
    SharedLines8(BestKernels(), engine, pixels, lines, perLine, lineBytes, bgr);
}

} // namespace tintara::fast
