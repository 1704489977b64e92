// What every target's kernels share: the block of pixels they work on, the
// per-call weights, and the table of entry points one target provides.
#ifndef TINTARA_ENGINE_FAST_KERNELSET_H
#define TINTARA_ENGINE_FAST_KERNELSET_H

#include <cstddef>
#include <cstdint>

#include "engine/fast/FastPass.h"

// Which kernels this build compiles. AVX code spills 32- and 64-byte
// vectors to the stack, which GCC cannot align on Windows, so Windows
// builds stop at SSE4.
#if defined(__x86_64__) || defined(__i386__)
#define TINTARA_FAST_X86 1
#if !defined(_WIN32)
#define TINTARA_FAST_AVX 1
#endif
#elif defined(__aarch64__)
#define TINTARA_FAST_NEON 1
#endif

// Kernel entry points realign the stack on 32-bit x86, where a Windows host
// may call with only 4-byte alignment.
#if defined(__i386__)
#define TINTARA_KERNEL_ENTRY __attribute__((force_align_arg_pointer))
#else
#define TINTARA_KERNEL_ENTRY
#endif

namespace tintara::fast {

// The longest term list.
constexpr int kMaxTerms = 35;

// Pixels a block holds: a multiple of every target's group.
constexpr std::size_t kBlockPixels = 192;

// Results that bypass the tone table, written as indexes past its end: the
// walkers look every result up in a table extended by these entries.
constexpr std::uint32_t kClampHigh8 = 256; // entry 255
constexpr std::uint32_t kClampLow8 = 257;  // entry 0
// An 8-bit pixel's three indexes share one word, kIndexBits each.
constexpr int kIndexBits = 10;
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
static_assert(kClampLow8 <= kIndexMask && kClampHigh8 <= kIndexMask, "an index fits its field");
// 16-bit results are u; the extended table gives 0xFF00 and 0 for the high
// bytes 256 and 257, and the low bytes 0xFF and 0 pass through.
constexpr std::uint32_t kClampHigh16 = 0x100FF;
constexpr std::uint32_t kClampLow16 = 0x10100;

// Doubles in the widest vector of any target.
constexpr int kMaxLanes = 8;

// Matrix weights of the current profile in double precision, term by term
// and repeated across a vector, so that the kernels multiply by them
// straight from memory: w[3 * k + c] holds the weight of term k in channel c.
struct Weights {
    std::int32_t t;
    double w[3 * kMaxTerms][kMaxLanes];
};

// The results as a target that writes a block back with byte permutes reads
// them: for each channel and pixel the tone-table index (8-bit) or the
// value u (16-bit), and a bit a pixel (bit j of byte i / 8 for pixel i) for
// v above full scale and for v inside the range (clear: below zero or not a
// number). The index or value of a clamped pixel is left unread.
struct ResultPlanes {
    std::uint8_t index8[3][kBlockPixels];
    std::uint16_t value16[3][kBlockPixels];
    std::uint8_t above[3][kBlockPixels / 8];
    std::uint8_t inRange[3][kBlockPixels / 8];
};

// One block: the normalised inputs of up to kBlockPixels pixels (8-bit: r,
// g, b; 16-bit: the input values, multiplied by the factor in the kernel),
// and what the walker writes back: for 8-bit the three extended-table
// indexes of a pixel packed in out[0] (red, green, blue from the low bits
// up, kIndexBits each), for 16-bit each channel's value u in out[c]; or,
// for a target with block readers and writers of its own, planes.
struct Block {
    float in[3][kBlockPixels];
    union {
        std::uint32_t out[3][kBlockPixels];
        ResultPlanes planes;
    };
};

struct Tables8;
struct Tables16;

struct KernelSet {
    // Pixels of one kernel step, or of one step of the target's block
    // readers; the walkers pad a block to a multiple.
    std::size_t group;
    // Results into block.out (or block.planes); or, given channelSums, the
    // three channel sums of each pixel instead, channelSums[c * kBlockPixels + i].
    void (*regress8)(const Weights &weights, Block &block, double *channelSums, std::size_t n);
    void (*regress16)(const Weights &weights, Block &block, double *channelSums, std::size_t n);
    // A target's own reading of n pixels into block.in (padded lanes hold
    // finite values, not necessarily zeros) and writing of block.planes
    // back; nullptr where the walkers' own loops read and write the block.
    void (*load8)(const Tables8 &tables, const std::uint8_t *pixels, std::size_t n, std::size_t padded, bool bgr,
                  Block &block);
    void (*store8)(const Tables8 &tables, const Block &block, std::size_t n, bool bgr, std::uint8_t *pixels);
    void (*load16)(const Tables16 &tables, const unsigned char *pixels, std::size_t n, std::size_t padded,
                   bool bgr, Block &block);
    void (*store16)(const Tables16 &tables, const Block &block, std::size_t n, bool bgr, unsigned char *pixels);
};

namespace sse2 {
extern const KernelSet kKernels;
}
namespace sse4 {
extern const KernelSet kKernels;
}
namespace avx2 {
extern const KernelSet kKernels;
}
namespace avx512 {
extern const KernelSet kKernels;
}
namespace avx512vbmi {
extern const KernelSet kKernels;
}
namespace neon {
extern const KernelSet kKernels;
}

inline std::size_t RoundUp(std::size_t n, std::size_t multiple) {
    return (n + multiple - 1) / multiple * multiple;
}

// Calls body(start, n, padded) for the consecutive blocks of count pixels:
// n pixels from start, padded to whole groups.
template <class Body> void ForEachBlock(std::size_t count, std::size_t group, Body body) {
    for (std::size_t start = 0; start < count; start += kBlockPixels) {
        const std::size_t n = count - start < kBlockPixels ? count - start : kBlockPixels;
        body(start, n, RoundUp(n, group));
    }
}

// A block's channel sums, channel after channel, into sums[3 * i + c].
inline void InterleaveSums(const double *blockSums, std::size_t n, double *sums) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            sums[3 * i + c] = blockSums[c * kBlockPixels + i];
}

// The kernels of an available target; nullptr for any other.
const KernelSet *KernelsFor(Target target);
// The kernels of the best target, or nullptr.
const KernelSet *BestKernels();

} // namespace tintara::fast

#endif
