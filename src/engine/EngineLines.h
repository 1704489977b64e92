// The lines the traced activation writes when it refuses a profile, formed
// in one place for the loader's trace and for the face's EngineLine.
#ifndef TINTARA_ENGINE_ENGINELINES_H
#define TINTARA_ENGINE_ENGINELINES_H

#include <cstddef>

#include "EngineFace.h"

namespace tintara {

// The line for the refusal into buffer (cut to size - 1 characters); ""
// for a refusal the loader writes no line for.
void FormatEngineLine(const Activation &activation, char *buffer, std::size_t size);

} // namespace tintara

#endif
