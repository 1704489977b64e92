// The SSE4.1 kernels: SSE2's with blendv selects.
#include "engine/fast/KernelSet.h"
#include "engine/fast/TargetRegion.h"

#if TINTARA_FAST_X86
#include <smmintrin.h>

#include "engine/Normalisation.h"

// Both -inl files below must be included inside this region, since with TINTARA_SSE_BLENDV set to
// 1 their selects use SSE4.1 blendv intrinsics.
TINTARA_TARGET_BEGIN("sse4.1")

#define TINTARA_TARGET_NS sse4
#define TINTARA_SSE_BLENDV 1
#include "engine/fast/OpsSse-inl.h"
#include "engine/fast/RegressionKernel-inl.h"
#undef TINTARA_SSE_BLENDV
#undef TINTARA_TARGET_NS

TINTARA_TARGET_END

#endif
