// Ops for 128-bit SSE: two doubles a vector. Included by the SSE2 and the
// SSE4 kernel files inside their instruction-set regions; SSE4 selects with
// blendv where SSE2 masks by hand (TINTARA_SSE_BLENDV).

namespace tintara::fast::TINTARA_TARGET_NS {

struct Ops {
    using V = __m128d;
    using F = __m128;  // kLanes floats
    using I = __m128i; // the low kLanes 32-bit lanes
    static constexpr int kLanes = 2;
    // 32-bit x86 has eight vector registers, not sixteen.
    static constexpr int kUnroll = sizeof(void *) == 4 ? 2 : 4;

    static inline V Zero() { return _mm_setzero_pd(); }
    static inline V Load(const double *p) { return _mm_loadu_pd(p); }
    static inline void Store(double *p, V x) { _mm_storeu_pd(p, x); }
    static inline void Pin(V &x) { __asm__("" : "+x"(x)); }
    static inline F LoadF(const float *p) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
    }
    static inline F SplatF(float x) { return _mm_set1_ps(x); }
    static inline V Widen(F x) { return _mm_cvtps_pd(x); }
    static inline V RoundThroughFloat(V x) { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); }
    static inline V Select(V mask, V yes, V no) {
#if TINTARA_SSE_BLENDV
        return _mm_blendv_pd(no, yes, mask);
#else
        return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
#endif
    }
    static inline I SelectI(__m128 mask, I yes, I no) {
        const __m128i m = _mm_castps_si128(mask);
#if TINTARA_SSE_BLENDV
        return _mm_blendv_epi8(no, yes, m);
#else
        return _mm_or_si128(_mm_and_si128(m, yes), _mm_andnot_si128(m, no));
#endif
    }
    // The upper bound on v; the lower bound and the index on v rounded to
    // float, where a v above 255 has become 256. Ordered comparisons: not a
    // number fails both.
    static inline I Index8(V v) {
        const V high = _mm_cmpgt_pd(v, _mm_set1_pd(255.0));
        const __m128 f = _mm_cvtpd_ps(Select(high, _mm_set1_pd(kClampHigh8), v));
        const __m128 inRange = _mm_cmpge_ps(f, _mm_setzero_ps());
        return SelectI(inRange, _mm_cvttps_epi32(f), _mm_set1_epi32(kClampLow8));
    }
    static inline I Value16(V v) {
        const V high = _mm_cmpgt_pd(v, _mm_set1_pd(65535.0));
        const V inRange = _mm_cmpge_pd(v, _mm_setzero_pd());
        const V x = Select(inRange, v, _mm_set1_pd(kClampLow16));
        return _mm_cvttpd_epi32(Select(high, _mm_set1_pd(kClampHigh16), x));
    }
    static inline I Pack3(I a, I b, I c) {
        return _mm_or_si128(a,
                            _mm_or_si128(_mm_slli_epi32(b, kIndexBits), _mm_slli_epi32(c, 2 * kIndexBits)));
    }
    static inline void StoreI(std::uint32_t *out, I x) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), x);
    }
};

} // namespace tintara::fast::TINTARA_TARGET_NS
