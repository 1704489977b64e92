// The NEON kernels for 64-bit ARM, where NEON and double vectors are part
// of the base instruction set.
#include "KernelSet.h"

#if TINTARA_FAST_NEON
#include <arm_neon.h>

#include "../Normalisation.h"

// Supplies the two-lane operations for the shared regression kernel, which is included once Ops
// and the namespace macro exist. Inputs are loaded as float pairs and widened, and results leave
// as pairs of 32-bit integers.
#define TINTARA_TARGET_NS neon

namespace tintara::fast::neon {

struct Ops {
    using V = float64x2_t;
    static constexpr int kLanes = 2;
    static constexpr int kUnroll = 4;

    static inline V Zero() { return vdupq_n_f64(0.0); }
    static inline V Load(const double *p) { return vld1q_f64(p); }
    static inline void Store(double *p, V x) { vst1q_f64(p, x); }
    // Generates no code; it only hides the value of x from the optimiser, so arithmetic on either
    // side stays as written.
    static inline void Pin(V &x) { __asm__("" : "+w"(x)); }
    static inline V LoadFloats(const float *p) { return vcvt_f64_f32(vld1_f32(p)); }
    static inline V LoadScaledFloats(const float *p, float factor) {
        return vcvt_f64_f32(vmul_n_f32(vld1_f32(p), factor));
    }
    static inline V RoundThroughFloat(V x) { return vcvt_f64_f32(vcvt_f32_f64(x)); }
    // Truncation toward zero, as the scalar conversion.
    static inline void StoreTruncated(std::uint32_t *out, V x) {
        // Converts to signed 64-bit integers and keeps the low 32 bits of each, so -1.0 is stored
        // as 0xFFFFFFFF.
        vst1_u32(out, vmovn_u64(vreinterpretq_u64_s64(vcvtq_s64_f64(x))));
    }
    // Ordered comparisons: not a number fails both.
    static inline void StoreIndex8(std::uint32_t *out, V v) {
        const uint64x2_t high = vcgtq_f64(v, vdupq_n_f64(255.0));
        const V f = RoundThroughFloat(v);
        const uint64x2_t inRange = vcgeq_f64(f, vdupq_n_f64(0.0));
        // vbslq_f64 takes its second argument where the mask is set, the opposite operand order to
        // the x86 blends.
        const V x = vbslq_f64(inRange, f, vdupq_n_f64(kClampLow8));
        StoreTruncated(out, vbslq_f64(high, vdupq_n_f64(kClampHigh8), x));
    }
    static inline void StoreValue16(std::uint32_t *out, V v) {
        const uint64x2_t high = vcgtq_f64(v, vdupq_n_f64(65535.0));
        const uint64x2_t inRange = vcgeq_f64(v, vdupq_n_f64(0.0));
        const V x = vbslq_f64(inRange, v, vdupq_n_f64(kClampLow16));
        // The high code is chosen last and so wins over the range test.
        StoreTruncated(out, vbslq_f64(high, vdupq_n_f64(kClampHigh16), x));
    }
};

} // namespace tintara::fast::neon

#include "RegressionKernel-inl.h"
#undef TINTARA_TARGET_NS

#endif
