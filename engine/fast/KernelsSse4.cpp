// The SSE4.1 kernels: SSE2's with blendv selects.
#include "KernelSet.h"

#if TINTARA_FAST_X86
#include <smmintrin.h>

#include "../Normalisation.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1")
#endif

// OpsSse-inl.h opens its namespace under this name, so the Ops built here stays a separate type
// from the SSE2 file's.
#define TINTARA_TARGET_NS sse4
// Must be defined before the include, where Select tests it.
#define TINTARA_SSE_BLENDV 1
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
