#include "engine/ModelNames.h"

#include "engine/ProfileSchema.h"

namespace tintara {

// Unknown term counts give an empty string, so callers never receive null.
const char *ModelName(std::int32_t terms) {
    const ProfileModel *model = FindModel(terms);
    return model ? model->name : "";
}

} // namespace tintara
