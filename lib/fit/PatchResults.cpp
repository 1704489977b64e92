/*
 * Runs measured patches through the engine's two passes, sets each corrected colour against its
 * reference, and turns the rows into CSV or JSON. CorrectPatches makes one row a patch in the
 * patches' order; AddCrossValidated and AddFlags then fill the optional fields in place. Held-out
 * errors are matched by index, so rows must not be reordered before they are added, while flags
 * are matched by name and can come at any point before writing. The summary and the writers only
 * read the rows.
 */
#include "fit/PatchResults.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "base/ErrorStats.h"
#include "base/JsonText.h"
#include "base/NumberText.h"
#include "base/Paths.h"

namespace tintara::fit {

namespace {

// Enough digits to tell patches apart, short enough to read.
std::string Number(double value) { return base::FormatNumber(value, 7); }

// Quotes a field only when it holds a comma, a quote or a line break, and doubles quotes inside:
// a"b,c becomes "a""b,c".
std::string CsvField(const std::string &text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char ch : text)
        quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return quoted + "\"";
}


std::string Triple(const double v[3], const char *separator) {
    return Number(v[0]) + separator + Number(v[1]) + separator + Number(v[2]);
}

} // namespace

std::vector<PatchResult> CorrectPatches(ExactPipeline &pipeline, const std::vector<measure::Patch> &patches,
                                        const colour::SpaceConverter &converter) {
    std::vector<double> lab8, lab16;
    pipeline.CorrectedLab(patches, converter, lab8, lab16);
    std::vector<PatchResult> results(patches.size());
    // lab8 and lab16 are flat, three values a patch in patch order: the a* of patch 2 is at 3 * 2
    // + 1 = 7.
    for (std::size_t i = 0; i < patches.size(); ++i) {
        PatchResult &r = results[i];
        r.name = patches[i].name;
        for (int c = 0; c < 3; ++c) {
            r.rgb[c] = patches[i].rgb[c];
            r.reference[c] = patches[i].lab[c];
            r.lab8[c] = lab8[3 * i + c];
            r.lab16[c] = lab16[3 * i + c];
        }
        r.error8 = colour::DeltaE00(r.reference, r.lab8);
        r.error16 = colour::DeltaE00(r.reference, r.lab16);
    }
    return results;
}

// All or nothing: if either pass's count differs from the rows', no row changes, since index
// matching would give errors to the wrong patches.
void AddCrossValidated(std::vector<PatchResult> &results, const PassErrors &heldOut) {
    if (heldOut.eight.size() != results.size() || heldOut.sixteen.size() != results.size())
        return;
    for (std::size_t i = 0; i < results.size(); ++i) {
        results[i].crossValidated = true;
        results[i].heldOut8 = heldOut.eight[i];
        results[i].heldOut16 = heldOut.sixteen[i];
    }
}

void AddFlags(std::vector<PatchResult> &results, const std::vector<std::string> &flagged,
              const std::vector<std::string> &reasons) {
    std::map<std::string, std::string> reasonOf;
    // An empty flag means "not flagged" to the writers, so a missing or empty reason becomes
    // "flagged". When a name is listed twice, the later reason replaces the earlier.
    for (std::size_t i = 0; i < flagged.size(); ++i)
        reasonOf[flagged[i]] = i < reasons.size() && !reasons[i].empty() ? reasons[i] : "flagged";
    // Rows sharing a name all get the flag; flagged names without a row are ignored.
    for (PatchResult &r : results) {
        const auto found = reasonOf.find(r.name);
        if (found != reasonOf.end())
            r.flag = found->second;
    }
}

PassStats SummarisePatches(const std::vector<PatchResult> &results) {
    std::vector<double> e8, e16;
    for (const PatchResult &r : results) {
        e8.push_back(r.error8);
        e16.push_back(r.error16);
    }
    return {base::Summarise(e8), base::Summarise(e16)};
}

std::string PatchResultsCsv(const std::vector<PatchResult> &results) {
    // The header's 18 columns must stay in step with the order in which the loop below appends
    // fields.
    std::string text = "name,device_r,device_g,device_b,reference_L,reference_a,reference_b,"
                       "L_8bit,a_8bit,b_8bit,dE00_8bit,L_16bit,a_16bit,b_16bit,dE00_16bit,"
                       "cross_validated_dE00_8bit,cross_validated_dE00_16bit,flag\n";
    for (const PatchResult &r : results) {
        text += CsvField(r.name) + "," + Triple(r.rgb, ",") + "," + Triple(r.reference, ",") + "," +
                Triple(r.lab8, ",") + "," + Number(r.error8) + "," + Triple(r.lab16, ",") + "," +
                Number(r.error16) + ",";
        // Without held-out errors a lone comma keeps the column count: with the commas before and
        // after it, it leaves two empty fields.
        text += r.crossValidated ? Number(r.heldOut8) + "," + Number(r.heldOut16) : std::string(",");
        text += "," + CsvField(r.flag) + "\n";
    }
    return text;
}

std::string PatchResultsJson(const std::vector<PatchResult> &results) {
    std::string text = "[\n";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const PatchResult &r = results[i];
        text += "  {\"name\": " + base::JsonString(r.name) + ", \"device_rgb\": [" + Triple(r.rgb, ", ") +
                "], \"reference_lab\": [" + Triple(r.reference, ", ") + "],\n   \"8bit\": {\"lab\": [" +
                Triple(r.lab8, ", ") + "], \"dE00\": " + Number(r.error8) + "}, \"16bit\": {\"lab\": [" +
                Triple(r.lab16, ", ") + "], \"dE00\": " + Number(r.error16) + "}";
        // The key is left out, not written as zeros, when the row has no held-out errors.
        if (r.crossValidated)
            text += ",\n   \"cross_validated_dE00\": {\"8bit\": " + Number(r.heldOut8) +
                    ", \"16bit\": " + Number(r.heldOut16) + "}";
        text += ", \"flag\": " + (r.flag.empty() ? std::string("null") : base::JsonString(r.flag)) + "}";
        // JSON allows no comma after the last element; an empty list still gives a valid empty
        // array.
        text += i + 1 < results.size() ? ",\n" : "\n";
    }
    return text + "]\n";
}

bool IsJsonPath(const std::string &path) { return base::LowerExtension(path) == "json"; }

} // namespace tintara::fit
