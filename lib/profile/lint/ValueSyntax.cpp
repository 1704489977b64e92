/*
 * Measures how many characters at the start of a text form a number, and cuts a value into pieces
 * at its spaces. Both length functions step over leading white space and a sign with the same
 * helper, so a non-zero length counts those characters too. The helpers hand an index along and
 * keep no state.
 */
#include "profile/lint/ValueSyntax.h"

namespace tintara::lint {

namespace {

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipDigits(const std::string &text, std::size_t i) {
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    return i;
}

std::size_t SignedStart(const std::string &text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    return i;
}

} // namespace

std::size_t NumberLength(const std::string &text) {
    std::size_t i = SignedStart(text);
    std::size_t digitsStart = i;
    i = SkipDigits(text, i);
    bool digits = i > digitsStart;
    // Digits on one side of the full stop are enough: "5." and ".5" both give 2, while "." alone
    // gives 0.
    if (i < text.size() && text[i] == '.') {
        std::size_t fraction = SkipDigits(text, i + 1);
        digits = digits || fraction > i + 1;
        i = fraction;
    }
    if (!digits)
        return 0;
    // An exponent without digits is left out of the length: "2e+" gives 1, "2e+3" gives 4.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-'))
            ++e;
        std::size_t expEnd = SkipDigits(text, e);
        if (expEnd > e)
            i = expEnd;
    }
    return i;
}

std::size_t IntegerLength(const std::string &text) {
    std::size_t i = SignedStart(text);
    std::size_t end = SkipDigits(text, i);
    return end > i ? end : 0;
}

// Leading spaces give an empty first piece: " 1  2 " becomes "" at 0, "1" at 1, "2" at 4 and "" at
// 6.
std::vector<ListPiece> SplitList(const std::string &value) {
    std::vector<ListPiece> pieces;
    if (value.empty())
        return pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t space = value.find(' ', start);
        if (space == std::string::npos) {
            pieces.push_back({value.substr(start), start});
            return pieces;
        }
        pieces.push_back({value.substr(start, space - start), start});
        start = value.find_first_not_of(' ', space);
        if (start == std::string::npos)
            start = value.size(); // a trailing run of spaces still leaves a last, empty piece
    }
}

} // namespace tintara::lint
