// The AVX-512 kernels (OpsAvx512-inl.h); only AVX-512F instructions, and
// blocks read and written by the walkers' scalar loops.
#include "engine/fast/KernelSet.h"
#include "engine/fast/TargetRegion.h"

#if TINTARA_FAST_AVX
// GCC 12 warns inside its own AVX-512 conversion intrinsics, whose unused
// pass-through operand is left undefined on purpose.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "engine/Normalisation.h"

TINTARA_TARGET_BEGIN("avx512f")

#define TINTARA_TARGET_NS avx512
#include "engine/fast/OpsAvx512-inl.h"

namespace tintara::fast::avx512 {

using Ops = OpsAvx512;

} // namespace tintara::fast::avx512

#include "engine/fast/RegressionKernel-inl.h"
#undef TINTARA_TARGET_NS

TINTARA_TARGET_END

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif
