// The AVX2 kernels: four doubles a vector. FMA is deliberately not enabled.
#include "KernelSet.h"

#if TINTARA_FAST_AVX
#include <immintrin.h>

#include "../Normalisation.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Supplies the four-lane operations for the shared regression kernel. Ops is defined first, then
// RegressionKernel-inl.h is included while the namespace macro and the AVX2 target setting are
// both in force; the macro and the setting are withdrawn afterwards.
#define TINTARA_TARGET_NS avx2

namespace tintara::fast::avx2 {

struct Ops {
    using V = __m256d;
    static constexpr int kLanes = 4;
    static constexpr int kUnroll = 4;

    static inline V Zero() { return _mm256_setzero_pd(); }
    static inline V Load(const double *p) { return _mm256_loadu_pd(p); }
    static inline void Store(double *p, V x) { _mm256_storeu_pd(p, x); }
    // Emits no instruction, but the compiler must assume x has changed, so it cannot merge or
    // regroup arithmetic across this point.
    static inline void Pin(V &x) { __asm__("" : "+x"(x)); }
    static inline V LoadFloats(const float *p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    // Multiplies in single precision, so the product is rounded to float before it is widened.
    static inline V LoadScaledFloats(const float *p, float factor) {
        return _mm256_cvtps_pd(_mm_mul_ps(_mm_loadu_ps(p), _mm_set1_ps(factor)));
    }
    static inline V RoundThroughFloat(V x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }
    static inline void StoreTruncated(std::uint32_t *out, V x) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_cvttpd_epi32(x));
    }
    // Ordered comparisons: not a number fails both.
    static inline void StoreIndex8(std::uint32_t *out, V v) {
        // Tested before rounding: 255.000001 counts as high although it rounds to 255.0f.
        const V high = _mm256_cmp_pd(v, _mm256_set1_pd(255.0), _CMP_GT_OQ);
        // Rounding comes before truncation, so 254.9999999 becomes 255 and not 254.
        const V f = RoundThroughFloat(v);
        const V inRange = _mm256_cmp_pd(f, _mm256_setzero_pd(), _CMP_GE_OQ);
        const V x = _mm256_blendv_pd(_mm256_set1_pd(kClampLow8), f, inRange);
        // Applied last, so the high code overrides the range choice. A not-a-number lane ends with
        // kClampLow8.
        StoreTruncated(out, _mm256_blendv_pd(x, _mm256_set1_pd(kClampHigh8), high));
    }
    static inline void StoreValue16(std::uint32_t *out, V v) {
        const V high = _mm256_cmp_pd(v, _mm256_set1_pd(65535.0), _CMP_GT_OQ);
        // Unlike the 8-bit case, v is not rounded to float first, so 99.9999999 gives 99.
        const V inRange = _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_GE_OQ);
        const V x = _mm256_blendv_pd(_mm256_set1_pd(kClampLow16), v, inRange);
        StoreTruncated(out, _mm256_blendv_pd(x, _mm256_set1_pd(kClampHigh16), high));
    }
};

} // namespace tintara::fast::avx2

#include "RegressionKernel-inl.h"
#undef TINTARA_TARGET_NS

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
