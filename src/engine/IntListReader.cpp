/*
 * Fetches a profile value as text and converts it to integers piece by piece. The path overload
 * only wraps its path in a ProfileSource and hands over to the other, which cuts the text at
 * spaces and gives each piece to TextToInt. A piece that does not start with a number is stored as
 * 0 and still counts.
 */
#include "engine/IntListReader.h"

#include <cstring>

#include "EngineFace.h"
#include "engine/ProfileReader.h"

using tintara::kListValueBuffer;

// Works in place in the value's buffer: each separating space becomes the
// end of its piece, so no memory is obtained.
std::int32_t ReadIntList(const char *section, const char *key, std::int32_t *pOut, std::int32_t nMax,
                         const char *path) {
    return ReadIntList(section, key, pOut, nMax, tintara::ProfileSource::File(path));
}

std::int32_t ReadIntList(const char *section, const char *key, std::int32_t *pOut, std::int32_t nMax,
                         const tintara::ProfileSource &source) {
    if (!pOut)
        return 0;
    char value[kListValueBuffer];
    tintara::ReadProfileString(section, key, "", value, sizeof value, source);
    char *text = value;
    if (*text == '\0')
        return 0;

    std::int32_t count = 0;
    for (std::int32_t i = 0; i < nMax; ++i) {
        char *space = std::strchr(text, ' ');
        if (!space) {
            pOut[i] = tintara::TextToInt(text);
            ++count;
            break;
        }
        *space = '\0';
        pOut[i] = tintara::TextToInt(text);
        ++count;
        text = space + 1;
        // A run of spaces separates only once. A value ending in a space leaves an empty last
        // piece: "5 " with nMax 2 stores 5 and 0.
        while (*text == ' ')
            ++text;
    }
    return count;
}
