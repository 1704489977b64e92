// Opens and closes an instruction-set region: every function defined in
// between is compiled for the named target, and nothing outside it is.
//
//   TINTARA_TARGET_BEGIN("avx2")
//   ... kernels ...
//   TINTARA_TARGET_END
#ifndef TINTARA_ENGINE_FAST_TARGETREGION_H
#define TINTARA_ENGINE_FAST_TARGETREGION_H

#define TINTARA_PRAGMA(text) _Pragma(#text)

#if defined(__clang__)
#define TINTARA_TARGET_BEGIN(isa)                                                                            \
    TINTARA_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define TINTARA_TARGET_END TINTARA_PRAGMA(clang attribute pop)
#else
#define TINTARA_TARGET_BEGIN(isa) TINTARA_PRAGMA(GCC push_options) TINTARA_PRAGMA(GCC target(isa))
#define TINTARA_TARGET_END TINTARA_PRAGMA(GCC pop_options)
#endif

#endif
