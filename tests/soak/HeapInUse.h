// Bytes of heap in use by the process, from the allocator that is in
// charge: a sanitizer's own, or glibc's.
#ifndef TINTARA_TESTS_SOAK_HEAPINUSE_H
#define TINTARA_TESTS_SOAK_HEAPINUSE_H

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TINTARA_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TINTARA_SANITIZER_ALLOCATOR 1
#endif
#endif

#if defined(TINTARA_SANITIZER_ALLOCATOR)
// From the sanitizer runtime; GCC installs no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif

namespace tintara::soak {

inline std::size_t HeapInUse() {
#if defined(TINTARA_SANITIZER_ALLOCATOR)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace tintara::soak

#endif
