/*
 * Replaces the global operator new and delete with versions built on malloc that keep a size
 * header before each block. Allocate and Release share atomic counters, so the figures cover all
 * threads. A test calls ResetPeak before the work it measures, or FailAllocation before and
 * StopFailing after the work that is to run out of memory.
 */
#include "CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace tooltest::alloc {

namespace {

// Each block carries its size before the bytes handed out; this keeps the
// alignment malloc gives.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// These start by constant initialization, so allocations made by static constructors already find
// them valid.
std::atomic<std::size_t> g_inUse{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<std::size_t> g_base{0};
std::atomic<std::int64_t> g_countdown{0};
std::atomic<bool> g_failed{false};

void *Allocate(std::size_t size) noexcept {
    // With n = 1 the next call sees the old value 1 and fails. Threads racing past the first check
    // may push the count below zero, but only one of them gets the 1.
    if (g_countdown.load() > 0 && g_countdown.fetch_sub(1) == 1) {
        g_failed = true;
        return nullptr;
    }
    // Adding the header would otherwise wrap round and obtain a tiny block.
    if (size > SIZE_MAX - kHeader)
        return nullptr;
    void *block = std::malloc(size + kHeader);
    if (!block)
        return nullptr;
    *static_cast<std::size_t *>(block) = size;
    const std::size_t inUse = g_inUse.fetch_add(size) + size;
    std::size_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once this or another thread has recorded at
    // least inUse.
    while (inUse > peak && !g_peak.compare_exchange_weak(peak, inUse)) {
    }
    return static_cast<char *>(block) + kHeader;
}

void Release(void *bytes) noexcept {
    if (!bytes)
        return;
    // Steps back to the address malloc gave; only pointers from Allocate may come here.
    void *block = static_cast<char *>(bytes) - kHeader;
    g_inUse.fetch_sub(*static_cast<std::size_t *>(block));
    std::free(block);
}

} // namespace

void ResetPeak() {
    g_base = g_inUse.load();
    g_peak = g_base.load();
}

std::size_t PeakSinceReset() { return g_peak.load() - g_base.load(); }

void FailAllocation(std::uint64_t n) {
    // Cleared before the countdown is armed, so that a failure on another thread is not wiped out.
    g_failed = false;
    g_countdown = static_cast<std::int64_t>(n);
}

bool StopFailing() {
    g_countdown = 0;
    return g_failed.load();
}

} // namespace tooltest::alloc

using tooltest::alloc::Allocate;
using tooltest::alloc::Release;

void *operator new(std::size_t size) {
    if (void *bytes = Allocate(size))
        return bytes;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) {
    if (void *bytes = Allocate(size))
        return bytes;
    throw std::bad_alloc();
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void operator delete(void *bytes) noexcept { Release(bytes); }
void operator delete[](void *bytes) noexcept { Release(bytes); }
void operator delete(void *bytes, std::size_t) noexcept { Release(bytes); }
void operator delete[](void *bytes, std::size_t) noexcept { Release(bytes); }
void operator delete(void *bytes, const std::nothrow_t &) noexcept { Release(bytes); }
void operator delete[](void *bytes, const std::nothrow_t &) noexcept { Release(bytes); }
