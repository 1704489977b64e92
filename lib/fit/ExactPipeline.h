// The engine's own pipeline on patch values: an engine loaded with a
// fitted profile (or activated on a written one) corrects the patches with
// its real 8-bit and 16-bit passes. Every error the fit judges by and every
// figure it reports comes from here.
#ifndef TINTARA_FIT_EXACTPIPELINE_H
#define TINTARA_FIT_EXACTPIPELINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "colour/ColourSpace.h"
#include "EngineFace.h"
#include "fit/FittedProfile.h"
#include "measure/Measurements.h"

namespace tintara::fit {

// The samples a scanner delivers for a patch value of 0 to 1.
std::uint8_t Sample8(double value);
std::uint16_t Sample16(double value);

// Per-patch CIEDE2000 of both passes.
struct PassErrors {
    std::vector<double> eight, sixteen;
};

class ExactPipeline {
public:
    ExactPipeline() = default;
    ExactPipeline(const ExactPipeline &) = delete;
    ExactPipeline &operator=(const ExactPipeline &) = delete;

    // Builds the engine's tables and matrix from profile as activation
    // would from its file, without the file; false (the engine not ready)
    // for a term count that no model has, which activation refuses too.
    bool Load(const FittedProfile &profile);
    // Activates the engine on a profile file, read once; false when it did
    // not load.
    bool Activate(const std::string &path);

    // The regression terms of one pixel as the pass builds them, after the
    // input tables (terms.size() becomes T).
    void Terms8(const double rgb[3], std::vector<float> &terms);
    void Terms16(const double rgb[3], std::vector<float> &terms);

    // Corrected encoded RGB (0 to 1) of every patch, three values a patch.
    void Correct8(const std::vector<measure::Patch> &patches, std::vector<double> &rgb);
    void Correct16(const std::vector<measure::Patch> &patches, std::vector<double> &rgb);

    // CIEDE2000 between each patch's reference and its corrected colour in
    // the converter's space, through both passes.
    PassErrors Errors(const std::vector<measure::Patch> &patches, const colour::SpaceConverter &converter);
    // The corrected colour of every patch as CIELAB D50 (three values a
    // patch), through the 8-bit and the 16-bit pass.
    void CorrectedLab(const std::vector<measure::Patch> &patches, const colour::SpaceConverter &converter,
                      std::vector<double> &lab8, std::vector<double> &lab16);

    tintara::Engine &Engine() { return m_engine; }

private:
    void ReadTerms(std::vector<float> &terms) const;

    tintara::Engine m_engine;
};

// Builds a 256-entry tone table through (0, 0), points and (255, 255) as
// activation does; the identity when points is empty.
void BuildToneTable(const std::vector<CtrlPoint> &points, std::uint8_t table[256]);

} // namespace tintara::fit

#endif
