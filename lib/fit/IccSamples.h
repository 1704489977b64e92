// An RGB input ICC profile as a target: device RGB on a grid over the cube
// and along the neutral axis, each with the CIELAB D50 Little CMS gives it,
// become the patches a fit starts from; a second, independent sample (random
// colours of the cube and every grey) measures how closely the fitted
// profile, through the engine's passes, follows the ICC.
#ifndef TINTARA_FIT_ICCSAMPLES_H
#define TINTARA_FIT_ICCSAMPLES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/ErrorStats.h"
#include "colour/ColourSpace.h"
#include "fit/ExactPipeline.h"
#include "measure/Measurements.h"

namespace tintara::fit {

// Grid points a channel of the fitted sample and greys along the neutral
// axis: past 9 points the held-out figures improve by hundredths while the
// fit's time grows with the cube of it (docs/profile-tools.md).
constexpr int kIccGridSteps = 9;
constexpr int kIccNeutralSteps = 33;
// Random colours of the independent sample; every 8-bit grey besides.
constexpr std::size_t kIccCheckColours = 20000;

// What the ICC is and which of its tables gave the colours.
struct IccOrigin {
    std::string path;
    std::string description; // its description tag; empty when it has none
    std::string id;          // MD5 profile ID, 32 hex digits, computed by Little CMS
    double version = 0;      // 2.1, 4.3, ...
    bool matrixShaper = false; // matrix/TRC rather than a cLUT
    std::string table;       // "A2B1", "A2B0" or "matrix/TRC": what relative colorimetric used
};

// A profile's samples: the ones fitted and the held-out ones.
struct IccSamples {
    IccOrigin origin;
    std::vector<measure::Patch> fitted;  // the grid and the neutral axis
    std::vector<measure::Patch> cube;    // random 8-bit colours (as 16-bit, the same input to both passes)
    std::vector<measure::Patch> neutral; // every 8-bit grey
    // Read, but of a class or colour space no scanner's RGB is described by.
    bool notRgbInput = false;
    // After ClipIccSamples: random colours outside the space, and the
    // farthest one's CIEDE2000 to its clipped colour.
    bool clipped = false;
    colour::Space space = colour::Space::Srgb;
    std::size_t cubeOutside = 0;
    double farthestOutside = 0;
};

// Reads an RGB input-class profile and samples it. False with a message
// naming the file and what is wrong (no profile, not an input profile, not
// RGB, colours that are no finite CIELAB).
bool ReadIccSamples(const std::string &path, IccSamples &samples, std::string &error);

// The samples' colours as the space can hold them: a colour outside it
// becomes its encoded RGB clamped to 0..1 (as the passes clamp), back in
// CIELAB. A scanner's device cube reaches far beyond any output space (a
// matrix profile's pure device blue lies beyond the spectrum), and no
// profile in the space can give those colours; the fit chases what it can.
// Counts what lay outside in the held-out cube, and how far.
void ClipIccSamples(IccSamples &samples, const colour::SpaceConverter &converter);

// How closely an engine follows the ICC on the held-out samples, both passes.
struct IccFollow {
    bool measured = false;
    base::ErrorStats cube8, cube16, neutral8, neutral16;
    std::size_t cubeCount = 0, neutralCount = 0;
    // The held-out colour that departs most in the pass judged.
    std::uint8_t worstRgb[3] = {};
    double worstDelta = 0;
    bool worstNeutral = false;
};

IccFollow MeasureIccFollow(const IccSamples &samples, ExactPipeline &engine,
                           const colour::SpaceConverter &converter, Depth judged);

// "mean 0.21, p95 0.48, max 1.32 dE00 at RGB 12,10,60 (16-bit pass, of 20000 colours)"
std::string IccFollowText(const IccFollow &follow, Depth judged);

// What the profile's comments record of the ICC: where it came from (its
// description and ID), what of it lies outside the space, and how closely
// the profile follows it.
std::vector<std::string> IccComments(const IccSamples &samples, const IccFollow &follow);
// The same as the fit's report says it, lines ending in a newline.
std::string IccReportText(const IccSamples &samples, const IccFollow &follow);
// The JSON object of both.
std::string IccJson(const IccSamples &samples, const IccFollow &follow);

} // namespace tintara::fit

#endif
