// Where a profile records the colour space its corrected RGB is in: key
// Space of section [Tintara], written by the fit. The correction never reads
// it; hosts and tools do, to tag what they write.
#ifndef TINTARA_ENGINE_RECORDEDSPACE_H
#define TINTARA_ENGINE_RECORDEDSPACE_H

#include <cstddef>

#include "engine/ProfileSchema.h"

namespace tintara {

constexpr const char *kRecordedSpaceSection = kToolSection;
constexpr const char *kRecordedSpaceKey = kSpaceKey;
// Read as a number value is: at most 129 characters count.
constexpr std::size_t kRecordedSpaceBuffer = kNumberValueBuffer;

} // namespace tintara

#endif
