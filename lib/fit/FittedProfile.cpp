#include "fit/FittedProfile.h"

namespace tintara::fit {

FittedProfile PlainProfile(std::int32_t terms) {
    FittedProfile profile;
    profile.terms = terms;
    profile.matrix.assign(static_cast<std::size_t>(3 * terms), 0.0f);
    return profile;
}

int ConstantTerm(std::int32_t terms) {
    // Lists without the constant term: 1, 2, 3, 6 and 9 terms.
    switch (terms) {
    case 1:
    case 2:
    case 3:
    case 6:
    case 9:
        return -1;
    default:
        return terms - 1;
    }
}

} // namespace tintara::fit
