// Profiles for the handle API's tests: one of every size of model, with
// input polynomials and tone curves that move every channel.
#ifndef TINTARA_TESTS_API_APIPROFILES_H
#define TINTARA_TESTS_API_APIPROFILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace tintara::api_test {

// A profile of T terms: near-identity weights with small cross terms, so
// that pixels move without all clamping; curves on all three channels.
inline std::string ModelProfile(int terms) {
    std::string text = "[Matrix]\n";
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(terms);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < terms; ++k) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const double small = static_cast<double>(state % 2001) / 20000.0 - 0.05;
            const double weight = (k == c ? 0.95 : 0.0) + small;
            text += "T" + std::to_string(c * terms + k) + "=" + std::to_string(weight == 0.0 ? 0.001 : weight) + "\n";
        }
    text += "[CoefR]\nR0=0.01\nR1=0.95\nR2=0.05\nR3=0\nR4=0\nR5=0\n"
            "[CoefG]\nG0=0\nG1=1\nG2=0\nG3=0\nG4=0\nG5=0\n"
            "[CoefB]\nB0=0\nB1=1.05\nB2=-0.05\nB3=0\nB4=0\nB5=0\n"
            "[CurvePoint]\nCount=2 1 1\nR=64 70 192 200\nG=128 135\nB=100 90\n"
            "[Tintara]\nSpace=adobe-rgb\n";
    return text;
}

inline const std::vector<int> &ModelSizes() {
    static const std::vector<int> sizes = {1, 3, 4, 7, 10, 14, 20, 26, 35};
    return sizes;
}

// Samples that reach every 8-bit value in every channel, channels shifted
// against each other; 16-bit samples spread over the whole range.
inline std::vector<std::uint8_t> Samples8(std::size_t count) {
    std::vector<std::uint8_t> p(count);
    for (std::size_t i = 0; i < count; ++i)
        p[i] = static_cast<std::uint8_t>((i / 3) * (1 + i % 3) + i / 769);
    return p;
}

inline std::vector<std::uint16_t> Samples16(std::size_t count) {
    std::vector<std::uint16_t> p(count);
    for (std::size_t i = 0; i < count; ++i)
        p[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 16);
    return p;
}

} // namespace tintara::api_test

#endif
