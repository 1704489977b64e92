// The term counts T (matrix entries / 3) for which the regression has a term
// list. A profile with any other nonzero count is refused at load, so no pass
// ever reads a term that the current pixel did not write.
#ifndef TINTARA_ENGINE_TERMCOUNTS_H
#define TINTARA_ENGINE_TERMCOUNTS_H

#include <array>
#include <cstdint>

#include "engine/ProfileSchema.h"

namespace tintara {

// The term counts of the model table, in its order.
constexpr std::array<std::int32_t, kModelCount> SupportedTermCounts() {
    std::array<std::int32_t, kModelCount> counts{};
    for (std::size_t i = 0; i < kModelCount; ++i)
        counts[i] = kModels[i].terms;
    return counts;
}
constexpr std::array<std::int32_t, kModelCount> kSupportedTermCounts = SupportedTermCounts();

constexpr bool IsSupportedTermCount(std::int32_t t) { return FindModel(t) != nullptr; }

// The longest list has 35 terms: 105 to 107 entries. Any run of 108 entries
// or more is refused, so counting need not go further.
constexpr std::int32_t kMatrixCountLimit = 108;

// Row length of the matrix and term stores: value k of row c is at 40 * c + k.
constexpr std::int32_t kStoreRow = 40;
constexpr std::int32_t kStoreValues = kStoreRow * kStoreRow;

} // namespace tintara

#endif
