/*
 * Builds a fitted profile's INI text in memory and, as a separate step, hands finished text to the
 * output layer. ProfileText sends matrix entries through WeightText and polynomial coefficients
 * through CoefficientText, which differ only in how they write zero. WriteProfile adds no
 * formatting of its own and passes on the writer's result and error message.
 */
#include "fit/ProfileWriter.h"

#include <cmath>

#include "EngineFace.h"
#include "base/NumberText.h"
#include "imageio/AtomicOutput.h"

namespace tintara::fit {

std::string CoefficientText(float value) {
    // Nine significant digits bring every single-precision value back.
    return base::FormatNumber(static_cast<double>(value), 9);
}

std::string WeightText(float value) {
    // Negative zero compares equal here too. 1e-50 lies below the smallest single-precision
    // subnormal, about 1.4e-45, so it rounds to 0 as a float.
    if (value == 0.0f)
        return "1e-50";
    return CoefficientText(value);
}

std::string ProfileText(const FittedProfile &profile, colour::Space space,
                        const std::vector<std::string> &comments) {
    std::string text;
    for (const std::string &comment : comments)
        text += "; " + comment + "\n";
    text += std::string("[") + kToolSection + "]\n";
    text += std::string(kSpaceKey) + "=" + colour::SpaceName(space) + "\n";
    text += std::string("[") + kMatrixSection + "]\n";
    // One running index covers all three outputs: with 10 terms, the second output's weights start
    // at 10.
    for (std::size_t i = 0; i < profile.matrix.size(); ++i)
        text += kMatrixLetter + std::to_string(i) + "=" + WeightText(profile.matrix[i]) + "\n";
    for (int c = 0; c < 3; ++c) {
        text += std::string("[") + kCoefSections[c] + "]\n";
        for (int k = 0; k < kCoefCount; ++k)
            text += kCoefLetters[c] + std::to_string(k) + "=" + CoefficientText(profile.coef[c][k]) + "\n";
    }
    text += std::string("[") + kCurveSection + "]\n";
    text += std::string(kCurveCountKey) + "=" + std::to_string(profile.curves[0].size()) + " " +
            std::to_string(profile.curves[1].size()) + " " + std::to_string(profile.curves[2].size()) + "\n";
    for (int c = 0; c < 3; ++c) {
        // An empty curve still has its 0 in the count line above, but gets no list line.
        if (profile.curves[c].empty())
            continue;
        std::string list;
        for (const CtrlPoint &point : profile.curves[c])
            list += (list.empty() ? "" : " ") + std::to_string(point.x) + " " + std::to_string(point.y);
        text += std::string(kCurveKeys[c]) + "=" + list + "\n";
    }
    return text;
}

bool WriteProfile(const std::string &path, const std::string &text, std::string &error) {
    return imageio::WriteWholeFile(path, text, error);
}

} // namespace tintara::fit
