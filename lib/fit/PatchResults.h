// Each patch's result through the engine: its device RGB, reference, the
// corrected colour and CIEDE2000 through the 8-bit and the 16-bit pass, the
// error when its fold was held out (fits only) and why the scan flagged it.
// Written as CSV or JSON for a user's own look at single patches.
#ifndef TINTARA_FIT_PATCHRESULTS_H
#define TINTARA_FIT_PATCHRESULTS_H

#include <string>
#include <vector>

#include "colour/ColourSpace.h"
#include "fit/ExactPipeline.h"
#include "fit/Fitter.h"
#include "measure/Measurements.h"

namespace tintara::fit {

struct PatchResult {
    std::string name;
    double rgb[3] = {};
    double reference[3] = {};
    double lab8[3] = {}, lab16[3] = {};
    double error8 = 0, error16 = 0;
    bool crossValidated = false; // whether the two below hold anything
    double heldOut8 = 0, heldOut16 = 0;
    std::string flag; // why the scan flagged the patch; empty when it did not
};

// Every patch through the pipeline's two passes, to Lab by converter.
std::vector<PatchResult> CorrectPatches(ExactPipeline &pipeline, const std::vector<measure::Patch> &patches,
                                        const colour::SpaceConverter &converter);

// Adds each patch's held-out errors (index for index) and the flags (by name).
void AddCrossValidated(std::vector<PatchResult> &results, const PassErrors &heldOut);
void AddFlags(std::vector<PatchResult> &results, const std::vector<std::string> &flagged,
              const std::vector<std::string> &reasons);

// Summaries of error8 and error16.
PassStats SummarisePatches(const std::vector<PatchResult> &results);

// One row a patch, numbers in the C locale. The CSV has a header row; the
// held-out columns are empty where there is no cross-validation.
std::string PatchResultsCsv(const std::vector<PatchResult> &results);
std::string PatchResultsJson(const std::vector<PatchResult> &results);

// Whether path names a JSON file (by its extension) rather than CSV.
bool IsJsonPath(const std::string &path);

} // namespace tintara::fit

#endif
