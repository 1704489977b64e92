// The names of the regression models, by their term count T.
#ifndef TINTARA_ENGINE_MODELNAMES_H
#define TINTARA_ENGINE_MODELNAMES_H

#include <cstdint>

namespace tintara {

// The model of T terms ("linear with constant"), or "" when T has no list.
const char *ModelName(std::int32_t terms);

} // namespace tintara

#endif
