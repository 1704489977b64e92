// The AVX2 kernels: four doubles a vector. FMA is deliberately not enabled.
#include "engine/fast/KernelSet.h"
#include "engine/fast/TargetRegion.h"

#if TINTARA_FAST_AVX
#include <immintrin.h>

#include "engine/Normalisation.h"

TINTARA_TARGET_BEGIN("avx2")

#define TINTARA_TARGET_NS avx2

namespace tintara::fast::avx2 {

struct Ops {
    using V = __m256d;
    using F = __m128; // kLanes floats
    using I = __m128i;
    static constexpr int kLanes = 4;
    static constexpr int kUnroll = 2;

    static inline V Zero() { return _mm256_setzero_pd(); }
    static inline V Load(const double *p) { return _mm256_loadu_pd(p); }
    static inline void Store(double *p, V x) { _mm256_storeu_pd(p, x); }
    static inline void Pin(V &x) { __asm__("" : "+x"(x)); }
    static inline F LoadF(const float *p) { return _mm_loadu_ps(p); }
    static inline F SplatF(float x) { return _mm_set1_ps(x); }
    static inline V Widen(F x) { return _mm256_cvtps_pd(x); }
    static inline V RoundThroughFloat(V x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }
    // The upper bound on v; the lower bound and the index on v rounded to
    // float, where a v above 255 has become 256. Ordered comparisons: not a
    // number fails both.
    static inline I Index8(V v) {
        const V high = _mm256_cmp_pd(v, _mm256_set1_pd(255.0), _CMP_GT_OQ);
        const __m128 f = _mm256_cvtpd_ps(_mm256_blendv_pd(v, _mm256_set1_pd(kClampHigh8), high));
        const __m128 inRange = _mm_cmp_ps(f, _mm_setzero_ps(), _CMP_GE_OQ);
        return _mm_blendv_epi8(_mm_set1_epi32(kClampLow8), _mm_cvttps_epi32(f), _mm_castps_si128(inRange));
    }
    static inline I Value16(V v) {
        const V high = _mm256_cmp_pd(v, _mm256_set1_pd(65535.0), _CMP_GT_OQ);
        const V inRange = _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_GE_OQ);
        const V x = _mm256_blendv_pd(_mm256_set1_pd(kClampLow16), v, inRange);
        return _mm256_cvttpd_epi32(_mm256_blendv_pd(x, _mm256_set1_pd(kClampHigh16), high));
    }
    static inline I Pack3(I a, I b, I c) {
        return _mm_or_si128(a,
                            _mm_or_si128(_mm_slli_epi32(b, kIndexBits), _mm_slli_epi32(c, 2 * kIndexBits)));
    }
    static inline void StoreI(std::uint32_t *out, I x) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), x);
    }
};

} // namespace tintara::fast::avx2

#include "engine/fast/RegressionKernel-inl.h"
#undef TINTARA_TARGET_NS

TINTARA_TARGET_END

#endif
