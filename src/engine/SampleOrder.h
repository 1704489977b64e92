// Sample order of a pixel: only the low 16 bits of bBGR count; nonzero means
// B,G,R. Green is always the middle sample.
#ifndef TINTARA_ENGINE_SAMPLEORDER_H
#define TINTARA_ENGINE_SAMPLEORDER_H

#include <cstdint>

namespace tintara {

inline bool IsBgrOrder(std::int32_t bBGR) { return (static_cast<std::uint32_t>(bBGR) & 0xFFFFu) != 0; }

} // namespace tintara

#endif
