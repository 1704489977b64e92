// What a profile does to colours, through the engine itself: an engine
// activated with the profile corrects packed RGB samples with its 8-bit or
// 16-bit pass, and the results become CIELAB through the profile's colour
// space. The ICC export, its check and the comparison of two profiles all
// measure this, so what they report is what hosts get.
#ifndef TINTARA_PROFILE_COMPARE_ENGINECOLOURS_H
#define TINTARA_PROFILE_COMPARE_ENGINECOLOURS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngineFace.h"
#include "colour/ColourSpace.h"

namespace tintara::compare {

class ProfileEngine {
public:
    ProfileEngine();
    ~ProfileEngine();
    ProfileEngine(const ProfileEngine &) = delete;
    ProfileEngine &operator=(const ProfileEngine &) = delete;

    // Activates the engine with the profile; false with the reason when the
    // engine refuses it.
    bool Load(const std::string &path, std::string &error);

    // Correct packed R,G,B samples in place.
    void Pass16(std::vector<std::uint16_t> &rgb);
    void Pass8(std::vector<std::uint8_t> &rgb);

    // The activated engine, for its tables and its regression.
    tintara::Engine &Engine() { return *m_engine; }

private:
    std::unique_ptr<tintara::Engine> m_engine;
};

// The colour space of a profile's corrected RGB: the name given (empty for
// none), else the space the profile records, else sRGB. False with a message
// for a name that is no space.
bool ResolveSpace(const std::string &given, const std::string &profilePath, colour::Space &space,
                  std::string &error);
// Whether the profile records a space that is none ResolveSpace knows: what
// naming a space would get past, for the front end to say so in its words.
bool RecordsUnknownSpace(const std::string &profilePath);

// CIELAB D50 of packed RGB samples in the converter's space.
std::vector<double> LabOf16(const colour::SpaceConverter &converter, const std::vector<std::uint16_t> &rgb);
std::vector<double> LabOf8(const colour::SpaceConverter &converter, const std::vector<std::uint8_t> &rgb);

// count colours of random 16-bit samples, the same for a given seed on
// every machine.
std::vector<std::uint16_t> RandomColours16(std::size_t count, std::uint32_t seed);
// Every 8-bit colour whose samples are multiples of step, and 255.
std::vector<std::uint8_t> GridColours8(unsigned step);

} // namespace tintara::compare

#endif
