/*
 * Builds a key from a letter and an index, reads its text and converts it to a number; the matrix
 * count repeats this until the run ends.
 */
#include "EngineFace.h"

#include <cstdio>

#include "engine/ProfileReader.h"

namespace tintara {

double ReadProfileNumber(const char *section, char letter, int index, const char *defaultText,
                         const ProfileSource &source) {
    char key[16];
    std::snprintf(key, sizeof key, "%c%d", letter, index);
    char value[kNumberValueBuffer];
    ReadProfileString(section, key, defaultText, value, sizeof value, source);
    return TextToDouble(value);
}

std::int32_t CountMatrixEntries(const ProfileSource &source, std::int32_t limit) {
    std::int32_t count = 0;
    while (count < limit) {
        const double value = ReadProfileNumber(kMatrixSection, kMatrixLetter, count, "0", source);
        // Zero, NaN or a missing key (default "0") stops the count: T0=1, T1=0, T2=5 gives 1.
        if (!(value > 0.0 || value < 0.0))
            break;
        ++count;
    }
    return count;
}

} // namespace tintara
