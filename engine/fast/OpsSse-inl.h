// Ops for 128-bit SSE: two doubles a vector. Included by the SSE2 and the
// SSE4 kernel files inside their instruction-set regions; SSE4 selects with
// blendv where SSE2 masks by hand (TINTARA_SSE_BLENDV).

namespace tintara::fast::TINTARA_TARGET_NS {

struct Ops {
    using V = __m128d;
    static constexpr int kLanes = 2;
    // 32-bit x86 has eight vector registers, not sixteen.
    static constexpr int kUnroll = sizeof(void *) == 4 ? 2 : 4;

    static inline V Zero() { return _mm_setzero_pd(); }
    static inline V Load(const double *p) { return _mm_loadu_pd(p); }
    static inline void Store(double *p, V x) { _mm_storeu_pd(p, x); }
    static inline void Pin(V &x) { __asm__("" : "+x"(x)); }
    static inline __m128 LoadTwo(const float *p) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
    }
    static inline V LoadFloats(const float *p) { return _mm_cvtps_pd(LoadTwo(p)); }
    static inline V LoadScaledFloats(const float *p, float factor) {
        return _mm_cvtps_pd(_mm_mul_ps(LoadTwo(p), _mm_set1_ps(factor)));
    }
    static inline V RoundThroughFloat(V x) { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); }
    static inline V Select(V mask, V yes, V no) {
#if TINTARA_SSE_BLENDV
        return _mm_blendv_pd(no, yes, mask);
#else
        return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
#endif
    }
    static inline void StoreTruncated(std::uint32_t *out, V x) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_cvttpd_epi32(x));
    }
    // v > 255 on v; the lower bound and the index on v rounded to float.
    // The comparisons are ordered: not a number fails both.
    static inline void StoreIndex8(std::uint32_t *out, V v) {
        const V high = _mm_cmpgt_pd(v, _mm_set1_pd(255.0));
        const V f = RoundThroughFloat(v);
        const V inRange = _mm_cmpge_pd(f, _mm_setzero_pd());
        const V x = Select(inRange, f, _mm_set1_pd(kClampLow8));
        StoreTruncated(out, Select(high, _mm_set1_pd(kClampHigh8), x));
    }
    static inline void StoreValue16(std::uint32_t *out, V v) {
        const V high = _mm_cmpgt_pd(v, _mm_set1_pd(65535.0));
        const V inRange = _mm_cmpge_pd(v, _mm_setzero_pd());
        const V x = Select(inRange, v, _mm_set1_pd(kClampLow16));
        StoreTruncated(out, Select(high, _mm_set1_pd(kClampHigh16), x));
    }
};

} // namespace tintara::fast::TINTARA_TARGET_NS
