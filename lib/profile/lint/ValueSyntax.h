// Where a number ends in a value text, by the rules the engine converts
// numbers with (TextToDouble of EngineFace.h): optional white space, an optional sign,
// then decimal digits with an optional full stop and an optional exponent for
// a number, or decimal digits alone for an integer. The engine's conversion
// gives the value; these only say how much of the text it used.
#ifndef TINTARA_PROFILE_LINT_VALUESYNTAX_H
#define TINTARA_PROFILE_LINT_VALUESYNTAX_H

#include <cstddef>
#include <string>
#include <vector>

namespace tintara::lint {

// Length of the number at the start of text, 0 when there is none.
std::size_t NumberLength(const std::string &text);
std::size_t IntegerLength(const std::string &text);

// One space-separated piece of an integer list, as the engine's list reader
// splits it: at each space, a run of spaces counting as one.
struct ListPiece {
    std::string text;
    std::size_t offset; // in the value
};
std::vector<ListPiece> SplitList(const std::string &value);

} // namespace tintara::lint

#endif
