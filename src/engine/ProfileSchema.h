// The profile file as the loader reads it, named once: its sections and
// keys, the buffers values are read into, the limit on tone-curve points,
// how the matrix entries are counted, and the models a term count selects.
// The loader, the tools that explain or check a profile and the fit that
// writes one all read these, so that none of them can drift from the engine.
#ifndef TINTARA_ENGINE_PROFILESCHEMA_H
#define TINTARA_ENGINE_PROFILESCHEMA_H

#include <cstddef>
#include <cstdint>

namespace tintara {

struct ProfileSource;

// [Matrix]: the regression weights T0, T1, ... (row by row, 3 x T).
constexpr const char *kMatrixSection = "Matrix";
constexpr char kMatrixLetter = 'T';
// [CoefR], [CoefG], [CoefB]: the input polynomials, R0..R5 and so on.
constexpr const char *const kCoefSections[3] = {"CoefR", "CoefG", "CoefB"};
constexpr char kCoefLetters[3] = {'R', 'G', 'B'};
constexpr int kCoefCount = 6;
// [CurvePoint]: Count (red, green, blue) and the points R, G, B as x y ...
constexpr const char *kCurveSection = "CurvePoint";
constexpr const char *kCurveCountKey = "Count";
constexpr const char *const kCurveKeys[3] = {"R", "G", "B"};
// At most this many points of a channel are read, besides (0, 0) and (255, 255).
constexpr std::int32_t kMaxCurvePoints = 10;
// [Tintara] Space: the colour space the corrected RGB is in, written by the
// fit. The correction never reads it; hosts and tools do.
constexpr const char *kToolSection = "Tintara";
constexpr const char *kSpaceKey = "Space";

// The buffers values are read into: a number keeps its first 129
// characters, an integer list its first 259.
constexpr std::size_t kNumberValueBuffer = 130;
constexpr std::size_t kListValueBuffer = 260;

// The number value of key letter + index in section ("T7"), as the loader
// converts it; defaultText when missing.
double ReadProfileNumber(const char *section, char letter, int index, const char *defaultText,
                         const ProfileSource &source);

// N, the matrix entries: the unbroken run of nonzero T0, T1, ..., counted
// no further than limit.
std::int32_t CountMatrixEntries(const ProfileSource &source, std::int32_t limit);

// A regression model: its term count T, its name, and its terms in the
// order of the matrix columns, separated by single spaces.
struct ProfileModel {
    std::int32_t terms;
    const char *name;
    const char *termNames;
};

constexpr ProfileModel kModels[] = {
    {1, "red alone", "r"},
    {2, "red and green", "r g"},
    {3, "linear, no constant", "r g b"},
    {4, "linear with constant", "r g b 1"},
    {6, "linear and cross products, no constant", "r g b rg rb gb"},
    {7, "linear and cross products with constant", "r g b rg rb gb 1"},
    {8, "linear, cross products, rgb, constant", "r g b rg rb gb rgb 1"},
    {9, "all of degree 1 and 2, no constant", "r g b rg rb gb r^2 g^2 b^2"},
    {10, "all 10 products of degree 0 to 2", "r g b rg rb gb r^2 g^2 b^2 1"},
    {11, "the 10 of degree 0 to 2 with rgb", "r g b rg rb gb r^2 g^2 b^2 rgb 1"},
    {14, "degree 0 to 2 with rgb and the cubes", "r g b rg rb gb r^2 g^2 b^2 rgb r^3 g^3 b^3 1"},
    {20, "all 20 products of degree 0 to 3",
     "r g b rg rb gb r^2 g^2 b^2 rgb r^2g r^2b g^2b rg^2 rb^2 gb^2 r^3 g^3 b^3 1"},
    {23, "degree 0 to 3 with the fourth powers",
     "r g b rg rb gb r^2 g^2 b^2 rgb r^2g r^2b g^2b rg^2 rb^2 gb^2 r^3 g^3 b^3 r^4 g^4 b^4 1"},
    {26, "degree 0 to 3 with r^2g^2, r^2b^2, g^2b^2 and the fourth powers",
     "r g b rg rb gb r^2 g^2 b^2 rgb r^2g r^2b g^2b rg^2 rb^2 gb^2 r^3 g^3 b^3 r^2g^2 r^2b^2 g^2b^2 r^4 g^4 b^4 "
     "1"},
    {35, "all 35 products of degree 0 to 4",
     "r g b rg rb gb r^2 g^2 b^2 rgb r^2g r^2b g^2b rg^2 rb^2 gb^2 r^3 g^3 b^3 r^2g^2 r^2b^2 g^2b^2 r^3g rg^3 "
     "rgb^2 r^3b rg^2b rb^3 r^2gb g^3b gb^3 r^4 g^4 b^4 1"},
};

constexpr std::size_t kModelCount = sizeof kModels / sizeof kModels[0];

// The model of T terms, or nullptr when T has no term list.
constexpr const ProfileModel *FindModel(std::int32_t terms) {
    for (const ProfileModel &model : kModels)
        if (model.terms == terms)
            return &model;
    return nullptr;
}

} // namespace tintara

#endif
