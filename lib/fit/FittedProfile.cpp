#include "fit/FittedProfile.h"

#include <string>

namespace tintara::fit {

FittedProfile PlainProfile(std::int32_t terms) {
    FittedProfile profile;
    profile.terms = terms;
    profile.matrix.assign(static_cast<std::size_t>(3 * terms), 0.0f);
    return profile;
}

int ConstantTerm(std::int32_t terms) {
    // A list that has the constant term has it last.
    const ProfileModel *model = FindModel(terms);
    if (!model)
        return terms - 1;
    const std::string names = model->termNames;
    return names == "1" || (names.size() >= 2 && names.compare(names.size() - 2, 2, " 1") == 0) ? terms - 1 : -1;
}

} // namespace tintara::fit
