// The per-channel stages of the 16-bit pass around the regression, for the
// pass itself and for tools that must reproduce it stage by stage.
#ifndef TINTARA_ENGINE_STAGE16_H
#define TINTARA_ENGINE_STAGE16_H

#include <cstdint>

namespace tintara {

// Both bytes of the sample go through the channel's input table.
inline std::int32_t InputValue16(std::uint16_t x, const std::uint8_t *linear) {
    return linear[x >> 8] * 256 + linear[x & 0xFF];
}

// A channel sum to its output sample. Tests and truncation are made on v in
// double precision; only the high byte of the result goes through the tone
// table.
inline std::uint16_t OutputSample16(double s, const std::uint8_t *curve) {
    double v = s * 65535.0;
    if (v > 65535.0)
        return 65535;
    if (!(v >= 0.0))
        return 0;
    std::uint32_t u = static_cast<std::uint32_t>(v);
    return static_cast<std::uint16_t>(curve[u >> 8] * 256u + (u & 0xFFu));
}

} // namespace tintara

#endif
