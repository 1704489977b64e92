// The model table's names, as the face gives them.
#include "EngineFace.h"

namespace tintara {

// The text belongs to the model table; the caller must not free it.
const char *ModelName(std::int32_t terms) {
    const ProfileModel *model = FindModel(terms);
    return model ? model->name : "";
}

// Splits the model's space-separated term names, in their order in the table. An unknown term
// count gives an empty list.
std::vector<std::string> TermNames(std::int32_t terms) {
    std::vector<std::string> names;
    const ProfileModel *model = FindModel(terms);
    if (!model)
        return names;
    std::string name;
    for (const char *c = model->termNames;; ++c) {
        // The end of the text closes a name just as a space does, so the last name is added before
        // the loop stops.
        if (*c == ' ' || *c == '\0') {
            names.push_back(name);
            name.clear();
            if (*c == '\0')
                break;
        } else {
            name += *c;
        }
    }
    return names;
}

std::string SupportedTermCountsText() {
    std::string list;
    // The separator goes before each entry but the first: counts 3 and 6 would read "3, 6".
    for (const ProfileModel &model : kModels)
        list += (list.empty() ? "" : ", ") + std::to_string(model.terms);
    return list;
}

} // namespace tintara
