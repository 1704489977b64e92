// The engine's side of the model table (EngineFace.h): the term counts as an
// array, and the layout of the matrix and term stores.
#ifndef TINTARA_ENGINE_TERMCOUNTS_H
#define TINTARA_ENGINE_TERMCOUNTS_H

#include <array>
#include <cstdint>

#include "EngineFace.h"

namespace tintara {

// The term counts of the model table, in its order.
constexpr std::array<std::int32_t, kModelCount> SupportedTermCounts() {
    std::array<std::int32_t, kModelCount> counts{};
    for (std::size_t i = 0; i < kModelCount; ++i)
        counts[i] = kModels[i].terms;
    return counts;
}
constexpr std::array<std::int32_t, kModelCount> kSupportedTermCounts = SupportedTermCounts();

// Row length of the matrix and term stores: value k of row c is at 40 * c + k.
constexpr std::int32_t kStoreRow = 40;
constexpr std::int32_t kStoreValues = kStoreRow * kStoreRow;

} // namespace tintara

#endif
