#include "engine/ModelNames.h"

namespace tintara {

const char *ModelName(std::int32_t terms) {
    switch (terms) {
    case 1:
        return "red alone";
    case 2:
        return "red and green";
    case 3:
        return "linear, no constant";
    case 4:
        return "linear with constant";
    case 6:
        return "linear and cross products, no constant";
    case 7:
        return "linear and cross products with constant";
    case 8:
        return "linear, cross products, rgb, constant";
    case 9:
        return "all of degree 1 and 2, no constant";
    case 10:
        return "all 10 products of degree 0 to 2";
    case 11:
        return "the 10 of degree 0 to 2 with rgb";
    case 14:
        return "degree 0 to 2 with rgb and the cubes";
    case 20:
        return "all 20 products of degree 0 to 3";
    case 23:
        return "degree 0 to 3 with the fourth powers";
    case 26:
        return "degree 0 to 3 with r^2g^2, r^2b^2, g^2b^2 and the fourth powers";
    case 35:
        return "all 35 products of degree 0 to 4";
    default:
        return "";
    }
}

} // namespace tintara
