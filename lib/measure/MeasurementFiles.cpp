// Measurements and references from CGATS files. A file with both device RGB
// and a reference gives complete patches; files with only one of the two (a
// scanner's RGB beside the target maker's reference file) are joined by
// patch name.
#include "measure/Measurements.h"

#include "base/Paths.h"
#include "measure/CgatsTable.h"
#include "measure/PatchNames.h"

#include <map>

namespace tintara::measure {

namespace {

// Argyll's .ti3 files hold RGB on 0..100; measurement software writes 0..255.
int GuessRgbScale(const CgatsTable &table) {
    // Either sign is enough: a CTI3 sheet in a file with another extension still counts as 0..100.
    if (table.sheetType == "CTI3" || base::LowerExtension(table.path) == "ti3")
        return 100;
    return 255;
}

// Takes the scale ScaledRgb has already settled on, so the message tells a scale the caller gave
// from a guessed one.
const char *ScaleReason(int scale, const ReadOptions &options) {
    if (options.rgbScale != 0)
        return "the RGB scale given";
    return scale == 100 ? "the RGB scale of a .ti3 file" : "the RGB scale of a CGATS file that is not a .ti3";
}

// Divides each channel by the full scale, so 50 becomes 0.5 on 0..100 and about 0.196 on 0..255.
// Both ends of the range are accepted and nothing is clamped. On failure rgb may be partly filled,
// so callers drop the patch.
bool ScaledRgb(const CgatsTable &table, std::size_t row, const ReadOptions &options, double rgb[3],
               std::string &error) {
    const int scale = options.rgbScale != 0 ? options.rgbScale : GuessRgbScale(table);
    static const char *const names[3] = {"RGB_R", "RGB_G", "RGB_B"};
    for (int c = 0; c < 3; ++c) {
        const double v = table.rgb[row][c];
        if (v < 0.0 || v > scale) {
            error = table.path + ": " + names[c] + " of patch " + table.PatchName(row) + " is " +
                    FormatCgatsNumber(v) + ", outside 0.." + std::to_string(scale) + " (" +
                    ScaleReason(scale, options) + ")";
            // The hint is kept for values above 100, also when the caller gave 100. A negative
            // value would be outside 0..255 as well.
            if (v > scale && scale == 100)
                error += "; if this file holds RGB on 0..255, give that scale";
            return false;
        }
        rgb[c] = v / scale;
    }
    return true;
}

// The names a table gives its patches, by kind: SAMPLE_ID, SAMPLE_NAME,
// SAMPLE_LOC, and the name the patch is known by (which falls back to the
// row number).
const std::vector<std::string> *NameColumn(const CgatsTable &table, int kind) {
    switch (kind) {
    case 0:
        return &table.sampleIds;
    case 1:
        return &table.sampleNames;
    case 2:
        return &table.sampleLocations;
    // Null stands for the name from PatchName, which has no column of its own. NameOfKind and
    // HasKind both rely on this meaning.
    default:
        return nullptr;
    }
}
// The three columns plus the PatchName kind. It sizes the maps and bounds the loops in JoinByName,
// so it must grow with the cases of NameColumn.
constexpr int kNameKinds = 4;

// Call it only for a kind that HasKind accepts: a column the table lacks is empty, and indexing it
// by row would run past its end.
std::string NameOfKind(const CgatsTable &table, std::size_t row, int kind) {
    const std::vector<std::string> *column = NameColumn(table, kind);
    return column ? (*column)[row] : table.PatchName(row);
}

bool HasKind(const CgatsTable &table, int kind) {
    const std::vector<std::string> *column = NameColumn(table, kind);
    return !column || !column->empty();
}

// Where a reference name was first seen. The pointer refers to a table owned by
// ReadMeasurementFiles and is valid only while that function's tables live.
struct ReferenceEntry {
    const CgatsTable *table = nullptr;
    std::size_t row = 0;
    bool ambiguous = false;
};

bool JoinByName(const std::vector<const CgatsTable *> &rgbOnly, const std::vector<const CgatsTable *> &referenceOnly,
                const ReadOptions &options, std::vector<Patch> &patches, std::string &error) {
    // One map for each kind, so an ID that equals another patch's SAMPLE_NAME is not taken for a
    // duplicate.
    std::map<std::string, ReferenceEntry> byName[kNameKinds];
    for (const CgatsTable *table : referenceOnly)
        for (int kind = 0; kind < kNameKinds; ++kind) {
            if (!HasKind(*table, kind))
                continue;
            for (std::size_t row = 0; row < table->Rows(); ++row) {
                const std::string name = NormalisePatchName(NameOfKind(*table, row, kind));
                if (name.empty())
                    continue;
                auto inserted = byName[kind].emplace(name, ReferenceEntry{table, row, false});
                // The first entry stays and is only marked. A repeated name, within one table or
                // across files, is an error only if a measured patch needs it; otherwise it does
                // no harm.
                if (!inserted.second)
                    inserted.first->second.ambiguous = true;
            }
        }
    for (const CgatsTable *table : rgbOnly) {
        // The pairing of name kinds (this file's SAMPLE_NAME with the
        // reference's SAMPLE_ID, say) that finds the most patches, the
        // first of equals; any patch it does not find is refused.
        int chosenOwn = -1, chosenReference = -1;
        std::size_t mostFound = 0;
        for (int own = 0; own < kNameKinds; ++own) {
            if (!HasKind(*table, own))
                continue;
            for (int kind = 0; kind < kNameKinds; ++kind) {
                if (byName[kind].empty())
                    continue;
                std::size_t foundCount = 0;
                for (std::size_t row = 0; row < table->Rows(); ++row)
                    foundCount += byName[kind].count(NormalisePatchName(NameOfKind(*table, row, own)));
                // The first usable pairing is taken even if it finds nothing, so the failure below
                // can name a patch. After that only a larger count wins: with counts 0, 24, 24 the
                // second pairing is kept.
                if (chosenOwn < 0 || foundCount > mostFound) {
                    chosenOwn = own;
                    chosenReference = kind;
                    mostFound = foundCount;
                }
            }
        }
        // A table's PatchName kind is always usable, so this is reached only when all the
        // reference maps are empty. front() is valid because the caller refuses RGB tables that
        // come without references.
        if (chosenOwn < 0) {
            error = referenceOnly.front()->path + ": no patches";
            return false;
        }
        const int own = chosenOwn, kind = chosenReference;
        for (std::size_t row = 0; row < table->Rows(); ++row) {
            const std::string name = NameOfKind(*table, row, own);
            const auto found = byName[kind].find(NormalisePatchName(name));
            // One unmatched patch fails the whole join, whereas references that no patch asks for
            // are passed over silently.
            if (found == byName[kind].end()) {
                error = table->path + ": patch " + name + " has no reference in the reference file" +
                        (referenceOnly.size() > 1 ? "s" : " " + referenceOnly.front()->path);
                return false;
            }
            if (found->second.ambiguous) {
                error = table->path + ": patch " + name + " is named more than once in the reference files";
                return false;
            }
            Patch patch;
            // The patch keeps the name its own RGB table gives it, which may differ from the name
            // that made the match.
            patch.name = table->PatchName(row);
            patch.source = table->path;
            if (!ScaledRgb(*table, row, options, patch.rgb, error))
                return false;
            for (int c = 0; c < 3; ++c)
                patch.lab[c] = found->second.table->lab[found->second.row][std::size_t(c)];
            patches.push_back(patch);
        }
    }
    return true;
}

const char kRgbFields[] = "no RGB fields (RGB_R, RGB_G, RGB_B)";
const char kReferenceFields[] = "no reference fields (XYZ_X, XYZ_Y, XYZ_Z or LAB_L, LAB_A, LAB_B)";

} // namespace

// Collects into a local list and hands it over only at the end, so patches is empty after any
// failure. Patches from complete tables come first, in path order, and joined ones follow,
// whatever the order of the paths.
bool ReadMeasurementFiles(const std::vector<std::string> &paths, const ReadOptions &options,
                          std::vector<Patch> &patches, std::string &error) {
    patches.clear();
    if (options.rgbScale != 0 && options.rgbScale != 100 && options.rgbScale != 255) {
        error = "the RGB scale must be 100 or 255, not " + std::to_string(options.rgbScale);
        return false;
    }
    if (paths.empty()) {
        error = "no measurement files";
        return false;
    }
    // Sized once and never resized, because rgbOnly and referenceOnly point at tables inside it.
    // Each file's tables are loaded before pointers to them are taken.
    std::vector<std::vector<CgatsTable>> files(paths.size());
    std::vector<const CgatsTable *> rgbOnly, referenceOnly;
    std::vector<Patch> read;
    for (std::size_t f = 0; f < paths.size(); ++f) {
        if (!LoadCgatsFile(paths[f], files[f], error))
            return false;
        // A file with complete tables uses only those: Argyll's .ti3 may
        // carry a calibration table (RGB without a reference) after its data.
        bool any = false, complete = false;
        // A separate pass is needed because a complete table may come after an incomplete one in
        // the same file.
        for (const CgatsTable &table : files[f]) {
            any = any || table.hasRgb || table.hasReference;
            complete = complete || (table.hasRgb && table.hasReference);
        }
        for (const CgatsTable &table : files[f]) {
            if (complete && !(table.hasRgb && table.hasReference))
                continue;
            if (table.hasRgb && table.hasReference) {
                for (std::size_t row = 0; row < table.Rows(); ++row) {
                    Patch patch;
                    patch.name = table.PatchName(row);
                    patch.source = table.path;
                    if (!ScaledRgb(table, row, options, patch.rgb, error))
                        return false;
                    for (int c = 0; c < 3; ++c)
                        patch.lab[c] = table.lab[row][std::size_t(c)];
                    read.push_back(patch);
                }
            } else if (table.hasRgb) {
                rgbOnly.push_back(&table);
            } else if (table.hasReference) {
                referenceOnly.push_back(&table);
            }
        }
        // A table with neither kind of field is skipped when another table in its file is usable;
        // a file made up only of such tables is refused.
        if (!any) {
            error = paths[f] + ": " + kRgbFields + " and " + kReferenceFields;
            return false;
        }
    }
    // Complete tables do not count as references here: an RGB-only file beside a complete one
    // still fails unless a reference-only table is also given.
    if (!rgbOnly.empty() && referenceOnly.empty()) {
        error = rgbOnly.front()->path + ": " + kReferenceFields +
                (paths.size() > 1 ? ", and no other file gives the reference" : "");
        return false;
    }
    if (!referenceOnly.empty() && rgbOnly.empty()) {
        error = referenceOnly.front()->path + ": " + kRgbFields +
                (paths.size() > 1 ? ", and no other file gives the device RGB" : "");
        return false;
    }
    // Appends to the complete patches already in read. With both lists empty it does nothing and
    // succeeds.
    if (!JoinByName(rgbOnly, referenceOnly, options, read, error))
        return false;
    // Reached when the tables have the right fields but no rows.
    if (read.empty()) {
        error = paths.size() == 1 ? paths.front() + ": no patches" : "no patches in the measurement files";
        return false;
    }
    patches = std::move(read);
    return true;
}

// Takes each table that has a reference, including one that also holds RGB, whose device values
// are not copied. Repeated names are kept as separate entries.
bool ReadReferenceFile(const std::string &path, std::vector<Patch> &references, std::string &error) {
    references.clear();
    std::vector<CgatsTable> tables;
    if (!LoadCgatsFile(path, tables, error))
        return false;
    for (const CgatsTable &table : tables) {
        if (!table.hasReference)
            continue;
        for (std::size_t row = 0; row < table.Rows(); ++row) {
            Patch patch;
            patch.name = table.PatchName(row);
            patch.source = path;
            for (int c = 0; c < 3; ++c)
                patch.lab[c] = table.lab[row][std::size_t(c)];
            references.push_back(patch);
        }
    }
    if (references.empty()) {
        // Tells a file whose reference tables have no rows from one that lacks the fields
        // altogether.
        bool hasReference = false;
        for (const CgatsTable &table : tables)
            hasReference = hasReference || table.hasReference;
        error = path + ": " + (hasReference ? std::string("no patches") : std::string(kReferenceFields));
        return false;
    }
    return true;
}

} // namespace tintara::measure
