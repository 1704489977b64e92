// The SSE2 kernels: the baseline of every x86 build.
#include "engine/fast/KernelSet.h"
#include "engine/fast/TargetRegion.h"

#if TINTARA_FAST_X86
#include <emmintrin.h>

#include "engine/Normalisation.h"

TINTARA_TARGET_BEGIN("sse2")

#define TINTARA_TARGET_NS sse2
#define TINTARA_SSE_BLENDV 0
#include "engine/fast/OpsSse-inl.h"
#include "engine/fast/RegressionKernel-inl.h"
#undef TINTARA_SSE_BLENDV
#undef TINTARA_TARGET_NS

TINTARA_TARGET_END

#endif
