// The SSE2 kernels: the baseline of every x86 build.
#include "KernelSet.h"

#if TINTARA_FAST_X86
#include <emmintrin.h>

#include "../Normalisation.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse2")
#endif

// Builds the SSE2 kernels from two shared includes, the vector operations first and the regression
// kernel after them, with both macros defined throughout.
#define TINTARA_TARGET_NS sse2
// The blendv instructions arrived with SSE4.1, beyond this target.
#define TINTARA_SSE_BLENDV 0
#include "OpsSse-inl.h"
#include "RegressionKernel-inl.h"
#undef TINTARA_SSE_BLENDV
#undef TINTARA_TARGET_NS

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
