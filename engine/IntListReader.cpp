/*
 * Splits a profile value at spaces into at most nMax integers and returns how many it stored,
 * leaving the rest of pOut untouched.
 */
#include "IntListReader.h"

#include <string>

#include "NumberText.h"
#include "ProfileReader.h"

namespace {
constexpr std::size_t kListValueBuffer = 260;
}

std::int32_t ReadIntList(const char *section, const char *key, std::int32_t *pOut, std::int32_t nMax,
                         const char *path) {
    if (!pOut)
        return 0;
    char value[kListValueBuffer];
    tintara::ReadProfileString(section, key, "", value, sizeof value, path);
    std::string text = value;
    if (text.empty())
        return 0;

    std::int32_t count = 0;
    for (std::int32_t i = 0; i < nMax; ++i) {
        std::string::size_type space = text.find(' ');
        // With no space left, the remaining text is the last number, so the loop ends here.
        if (space == std::string::npos) {
            pOut[i] = tintara::TextToInt(text.c_str());
            ++count;
            break;
        }
        pOut[i] = tintara::TextToInt(text.substr(0, space).c_str());
        ++count;
        // A run of spaces separates like a single one, so "64   58" gives two numbers, or just 64
        // when nMax is 1.
        std::string::size_type next = space;
        while (next < text.size() && text[next] == ' ')
            ++next;
        text = text.substr(next);
    }
    return count;
}
