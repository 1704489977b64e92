// The AVX-512 kernels: eight doubles a vector, selects by mask registers.
// Only AVX-512F instructions are used.
#include "KernelSet.h"

#if TINTARA_FAST_AVX
// GCC 12 warns inside its own AVX-512 conversion intrinsics, whose unused
// pass-through operand is left undefined on purpose.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "../Normalisation.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif

// Supplies the eight-lane operations for the shared regression kernel. The namespace macro and Ops
// are in place before RegressionKernel-inl.h is included, and the AVX-512F target setting covers
// both. Comparisons yield one mask bit per lane, which the blends then use to choose between value
// and clamp code.
#define TINTARA_TARGET_NS avx512

namespace tintara::fast::avx512 {

struct Ops {
    using V = __m512d;
    static constexpr int kLanes = 8;
    static constexpr int kUnroll = 2;

    static inline V Zero() { return _mm512_setzero_pd(); }
    static inline V Load(const double *p) { return _mm512_loadu_pd(p); }
    static inline void Store(double *p, V x) { _mm512_storeu_pd(p, x); }
    // An empty instruction that claims to modify x, which keeps the compiler from folding or
    // reordering the arithmetic around it.
    static inline void Pin(V &x) { __asm__("" : "+v"(x)); }
    static inline V LoadFloats(const float *p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
    // Eight floats fill a 256-bit register; they are scaled there in single precision and then
    // widened to 512 bits.
    static inline V LoadScaledFloats(const float *p, float factor) {
        return _mm512_cvtps_pd(_mm256_mul_ps(_mm256_loadu_ps(p), _mm256_set1_ps(factor)));
    }
    static inline V RoundThroughFloat(V x) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(x)); }
    // Writes eight 32-bit integers, dropping the fraction: 254.9 gives 254.
    static inline void StoreTruncated(std::uint32_t *out, V x) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm512_cvttpd_epi32(x));
    }
    // Ordered comparisons: not a number fails both.
    static inline void StoreIndex8(std::uint32_t *out, V v) {
        const __mmask8 high = _mm512_cmp_pd_mask(v, _mm512_set1_pd(255.0), _CMP_GT_OQ);
        const V f = RoundThroughFloat(v);
        // Tests the rounded value, so a negative too small for a float becomes -0.0, passes as in
        // range and gives index 0.
        const __mmask8 inRange = _mm512_cmp_pd_mask(f, _mm512_setzero_pd(), _CMP_GE_OQ);
        // A set mask bit picks the last operand, a clear one the operand before it.
        const V x = _mm512_mask_blend_pd(inRange, _mm512_set1_pd(kClampLow8), f);
        StoreTruncated(out, _mm512_mask_blend_pd(high, x, _mm512_set1_pd(kClampHigh8)));
    }
    static inline void StoreValue16(std::uint32_t *out, V v) {
        const __mmask8 high = _mm512_cmp_pd_mask(v, _mm512_set1_pd(65535.0), _CMP_GT_OQ);
        // Tests v itself, so even a tiny negative value takes kClampLow16.
        const __mmask8 inRange = _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_GE_OQ);
        const V x = _mm512_mask_blend_pd(inRange, _mm512_set1_pd(kClampLow16), v);
        StoreTruncated(out, _mm512_mask_blend_pd(high, x, _mm512_set1_pd(kClampHigh16)));
    }
};

} // namespace tintara::fast::avx512

#include "RegressionKernel-inl.h"
#undef TINTARA_TARGET_NS

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#pragma GCC diagnostic pop
#endif

#endif
