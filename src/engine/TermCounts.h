// The term counts T (matrix entries / 3) for which the regression has a term
// list. A profile with any other nonzero count is refused at load, so no pass
// ever reads a term that the current pixel did not write.
#ifndef TINTARA_ENGINE_TERMCOUNTS_H
#define TINTARA_ENGINE_TERMCOUNTS_H

#include <cstdint>

namespace tintara {

constexpr std::int32_t kSupportedTermCounts[] = {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 14, 20, 23, 26, 35};

constexpr bool IsSupportedTermCount(std::int32_t t) {
    for (std::int32_t supported : kSupportedTermCounts)
        if (supported == t)
            return true;
    return false;
}

// The longest list has 35 terms: 105 to 107 entries. Any run of 108 entries
// or more is refused, so counting need not go further.
constexpr std::int32_t kMatrixCountLimit = 108;

// Row length of the matrix and term stores: value k of row c is at 40 * c + k.
constexpr std::int32_t kStoreRow = 40;
constexpr std::int32_t kStoreValues = kStoreRow * kStoreRow;

} // namespace tintara

#endif
