// The NEON kernels for 64-bit ARM, where NEON and double vectors are part
// of the base instruction set.
#include "engine/fast/KernelSet.h"

#if TINTARA_FAST_NEON
#include <arm_neon.h>

#include "engine/Normalisation.h"

#define TINTARA_TARGET_NS neon

namespace tintara::fast::neon {

struct Ops {
    using V = float64x2_t;
    using F = float32x2_t; // kLanes floats
    using I = uint32x2_t;
    static constexpr int kLanes = 2;
    static constexpr int kUnroll = 4;

    static inline V Zero() { return vdupq_n_f64(0.0); }
    static inline V Load(const double *p) { return vld1q_f64(p); }
    static inline void Store(double *p, V x) { vst1q_f64(p, x); }
    static inline void Pin(V &x) { __asm__("" : "+w"(x)); }
    static inline F LoadF(const float *p) { return vld1_f32(p); }
    static inline F SplatF(float x) { return vdup_n_f32(x); }
    static inline V Widen(F x) { return vcvt_f64_f32(x); }
    static inline V RoundThroughFloat(V x) { return vcvt_f64_f32(vcvt_f32_f64(x)); }
    // The upper bound on v; the lower bound and the index on v rounded to
    // float, where a v above 255 has become 256. Ordered comparisons: not a
    // number fails both. Conversions truncate toward zero, as the scalar
    // ones.
    static inline I Index8(V v) {
        const uint64x2_t high = vcgtq_f64(v, vdupq_n_f64(255.0));
        const float32x2_t f = vcvt_f32_f64(vbslq_f64(high, vdupq_n_f64(kClampHigh8), v));
        const uint32x2_t inRange = vcge_f32(f, vdup_n_f32(0.0f));
        return vbsl_u32(inRange, vreinterpret_u32_s32(vcvt_s32_f32(f)), vdup_n_u32(kClampLow8));
    }
    static inline I Value16(V v) {
        const uint64x2_t high = vcgtq_f64(v, vdupq_n_f64(65535.0));
        const uint64x2_t inRange = vcgeq_f64(v, vdupq_n_f64(0.0));
        const V x = vbslq_f64(inRange, v, vdupq_n_f64(kClampLow16));
        return vmovn_u64(vreinterpretq_u64_s64(vcvtq_s64_f64(vbslq_f64(high, vdupq_n_f64(kClampHigh16), x))));
    }
    static inline I Pack3(I a, I b, I c) {
        return vorr_u32(a, vorr_u32(vshl_n_u32(b, kIndexBits), vshl_n_u32(c, 2 * kIndexBits)));
    }
    static inline void StoreI(std::uint32_t *out, I x) { vst1_u32(out, x); }
};

} // namespace tintara::fast::neon

#include "engine/fast/RegressionKernel-inl.h"
#undef TINTARA_TARGET_NS

#endif
