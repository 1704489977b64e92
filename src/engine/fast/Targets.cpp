// Which kernels run: what the build compiled, what the processor and its
// operating system support, and the best of those, chosen once.
#include "engine/fast/FastPass.h"
#include "engine/fast/KernelSet.h"

namespace tintara::fast {

namespace {

// Strongest first.
constexpr Target kPreference[] = {Target::kAvx512Vbmi, Target::kAvx512, Target::kAvx2, Target::kSse4, Target::kSse2,
                                  Target::kNeon};

// A target the build left out has no case here and falls to the null default; its namespace need
// not exist. The sets are static objects, so callers never free them.
const KernelSet *CompiledKernels(Target target) {
    switch (target) {
#if TINTARA_FAST_X86
    case Target::kSse2:
        return &sse2::kKernels;
    case Target::kSse4:
        return &sse4::kKernels;
#endif
#if TINTARA_FAST_AVX
    case Target::kAvx2:
        return &avx2::kKernels;
    case Target::kAvx512:
        return &avx512::kKernels;
    case Target::kAvx512Vbmi:
        return &avx512vbmi::kKernels;
#endif
#if TINTARA_FAST_NEON
    case Target::kNeon:
        return &neon::kKernels;
#endif
    default:
        return nullptr;
    }
}

// The processor's support, including the operating system's saving of the
// wider registers (the compiler's run-time checks test both).
bool ProcessorSupports(Target target) {
#if TINTARA_FAST_X86
    // Fills the data __builtin_cpu_supports reads, which matters when a static initialiser calls
    // this early. Repeated calls are harmless.
    __builtin_cpu_init();
    switch (target) {
    case Target::kSse2:
        return __builtin_cpu_supports("sse2");
    case Target::kSse4:
        return __builtin_cpu_supports("sse4.1");
    case Target::kAvx2:
        return __builtin_cpu_supports("avx2");
    case Target::kAvx512:
        return __builtin_cpu_supports("avx512f");
    case Target::kAvx512Vbmi:
        // A processor lacking one of these five features can still qualify for kAvx512, which asks
        // for avx512f alone.
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512vbmi");
    default:
        return false;
    }
#elif TINTARA_FAST_NEON
    return target == Target::kNeon;
#else
    (void)target;
    return false;
#endif
}

// target means something only while found is true; kSse2 is a mere filler, even on ARM.
struct Choice {
    bool found = false;
    Target target = Target::kSse2;
};

Choice ChooseBest() {
    Choice choice;
    // The first hit wins, so the order of kPreference decides: with AVX2 but no AVX-512 support,
    // two entries fail and kAvx2 is taken before the SSE ones are tried.
    for (Target target : kPreference) {
        if (TargetAvailable(target)) {
            choice.found = true;
            choice.target = target;
            break;
        }
    }
    return choice;
}

} // namespace

const char *TargetName(Target target) {
    switch (target) {
    case Target::kSse2:
        return "SSE2";
    case Target::kSse4:
        return "SSE4";
    case Target::kAvx2:
        return "AVX2";
    case Target::kAvx512:
        return "AVX-512";
    case Target::kAvx512Vbmi:
        return "AVX-512 VBMI";
    case Target::kNeon:
        return "NEON";
    }
    return "?";
}

// Both tests are needed: compiled kernels may use instructions this processor would fault on.
bool TargetAvailable(Target target) {
    return CompiledKernels(target) != nullptr && ProcessorSupports(target);
}

// Null when the target cannot run here, so callers must check before using the set.
const KernelSet *KernelsFor(Target target) {
    return TargetAvailable(target) ? CompiledKernels(target) : nullptr;
}

const KernelSet *BestKernels() {
    // Initialised once, on the first call, even with several threads. The lambda reads target only
    // after BestTarget returned true and so has written it.
    static const KernelSet *const best = [] {
        Target target;
        return BestTarget(&target) ? CompiledKernels(target) : nullptr;
    }();
    return best;
}

// On failure *target stays untouched. A null pointer is allowed when only the yes or no matters.
bool BestTarget(Target *target) {
    static const Choice best = ChooseBest();
    if (best.found && target)
        *target = best.target;
    return best.found;
}

} // namespace tintara::fast
