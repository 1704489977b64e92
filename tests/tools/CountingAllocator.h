// The test program's operator new and delete, replaced: they count the
// bytes in use and their peak, and fail one chosen allocation on demand.
// Only allocations through operator new are seen (libtiff and libpng
// allocate with malloc, under their own bounds).
#ifndef TINTARA_TESTS_TOOLS_COUNTINGALLOCATOR_H
#define TINTARA_TESTS_TOOLS_COUNTINGALLOCATOR_H

#include <cstddef>
#include <cstdint>

namespace tooltest::alloc {

// The peak starts again from the bytes in use now.
void ResetPeak();
// Most bytes in use at once since ResetPeak, beyond those in use then.
std::size_t PeakSinceReset();

// The n-th allocation from now (1 is the next one), on any thread, fails as
// if memory had run out; only that one.
void FailAllocation(std::uint64_t n);
// Stops failing; whether the chosen allocation was reached and failed.
bool StopFailing();

} // namespace tooltest::alloc

#endif
