// Ops for AVX-512: eight doubles a vector, selects by mask registers, only
// AVX-512F instructions. Included by the AVX-512 kernel files inside their
// instruction-set regions.

namespace tintara::fast::TINTARA_TARGET_NS {

struct OpsAvx512 {
    using V = __m512d;
    using F = __m256; // kLanes floats
    using I = __m256i;
    static constexpr int kLanes = 8;
    static constexpr int kUnroll = 2;

    static inline V Zero() { return _mm512_setzero_pd(); }
    static inline V Load(const double *p) { return _mm512_loadu_pd(p); }
    static inline void Store(double *p, V x) { _mm512_storeu_pd(p, x); }
    static inline void Pin(V &x) { __asm__("" : "+v"(x)); }
    static inline F LoadF(const float *p) { return _mm256_loadu_ps(p); }
    static inline F SplatF(float x) { return _mm256_set1_ps(x); }
    static inline V Widen(F x) { return _mm512_cvtps_pd(x); }
    static inline V RoundThroughFloat(V x) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(x)); }
    // The upper bound on v; the lower bound and the index on v rounded to
    // float, where a v above 255 has become 256. Ordered comparisons: not a
    // number fails both. (The 256-bit steps are AVX ones: AVX-512F has no
    // mask comparisons of that width.)
    static inline I Index8(V v) {
        const __mmask8 high = _mm512_cmp_pd_mask(v, _mm512_set1_pd(255.0), _CMP_GT_OQ);
        const __m256 f = _mm512_cvtpd_ps(_mm512_mask_blend_pd(high, v, _mm512_set1_pd(kClampHigh8)));
        const __m256 inRange = _mm256_cmp_ps(f, _mm256_setzero_ps(), _CMP_GE_OQ);
        return _mm256_blendv_epi8(_mm256_set1_epi32(kClampLow8), _mm256_cvttps_epi32(f),
                                  _mm256_castps_si256(inRange));
    }
    static inline I Value16(V v) {
        const __mmask8 high = _mm512_cmp_pd_mask(v, _mm512_set1_pd(65535.0), _CMP_GT_OQ);
        const __mmask8 inRange = _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_GE_OQ);
        const V x = _mm512_mask_blend_pd(inRange, _mm512_set1_pd(kClampLow16), v);
        return _mm512_cvttpd_epi32(_mm512_mask_blend_pd(high, x, _mm512_set1_pd(kClampHigh16)));
    }
    static inline I Pack3(I a, I b, I c) {
        return _mm256_or_si256(
            a, _mm256_or_si256(_mm256_slli_epi32(b, kIndexBits), _mm256_slli_epi32(c, 2 * kIndexBits)));
    }
    static inline void StoreI(std::uint32_t *out, I x) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), x);
    }
};

} // namespace tintara::fast::TINTARA_TARGET_NS
