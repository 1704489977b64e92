// .ti3 files as Argyll's tools read them: device RGB on 0..100, XYZ (0..100)
// and Lab of each patch, written with Little CMS's IT8 writer.
#include "measure/Measurements.h"

#include "imageio/AtomicOutput.h"
#include "measure/CLocale.h"
#include "measure/CgatsTable.h"

#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace tintara::measure {

namespace {

// Lets the unique_ptr in WriteTi3 free the IT8 handle on every return path; unique_ptr does not
// call it for a null handle.
struct It8Deleter {
    void operator()(void *handle) const { cmsIT8Free(handle); }
};

// Bytes are read as unsigned char so that those from 0x80 up, as in UTF-8 names, are not taken for
// negative values below 0x20 and refused.
bool WritableName(const std::string &name) {
    if (name.empty())
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '"' || c == 0x7f)
            return false;
    return true;
}

} // namespace

bool WriteTi3(const std::string &path, const std::vector<Patch> &patches, std::string &error) {
    if (patches.empty()) {
        error = path + ": no patches to write";
        return false;
    }
    // All patches are checked before the table is allocated or the output created, so a bad one
    // ends the call with nothing begun at path.
    for (const Patch &patch : patches) {
        if (!WritableName(patch.name)) {
            error = path + ": patch name \"" + patch.name + "\" cannot be written (empty, a quote or a control character)";
            return false;
        }
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(patch.rgb[c]) || !std::isfinite(patch.lab[c])) {
                error = path + ": patch " + patch.name + " has a value that is not finite";
                return false;
            }
    }
    // Stays in scope to the end of the function, so it spans the number formatting as well as both
    // layout calls.
    CLocaleScope cLocale;
    std::unique_ptr<void, It8Deleter> owner(cmsIT8Alloc(nullptr));
    cmsHANDLE it8 = owner.get();
    if (!it8) {
        error = path + ": out of memory";
        return false;
    }
    cmsIT8SetSheetType(it8, "CTI3");
    cmsIT8SetPropertyStr(it8, "DESCRIPTOR", "Argyll Calibration Target chart information 3");
    cmsIT8SetPropertyStr(it8, "ORIGINATOR", "Tintara");
    cmsIT8SetPropertyStr(it8, "DEVICE_CLASS", "INPUT");
    cmsIT8SetPropertyStr(it8, "COLOR_REP", "XYZ_RGB");
    static const char *const fields[] = {"SAMPLE_ID", "RGB_R", "RGB_G", "RGB_B", "XYZ_X",
                                         "XYZ_Y",     "XYZ_Z", "LAB_L", "LAB_A", "LAB_B"};
    constexpr int kFields = int(sizeof fields / sizeof fields[0]);
    // Little CMS sizes its format and data tables from these two counts, so they must be set
    // before the first field name or cell is stored.
    cmsIT8SetPropertyDbl(it8, "NUMBER_OF_FIELDS", kFields);
    cmsIT8SetPropertyDbl(it8, "NUMBER_OF_SETS", double(patches.size()));
    for (int f = 0; f < kFields; ++f)
        cmsIT8SetDataFormat(it8, f, fields[f]);
    for (std::size_t i = 0; i < patches.size(); ++i) {
        const Patch &p = patches[i];
        const cmsCIELab lab = {p.lab[0], p.lab[1], p.lab[2]};
        cmsCIEXYZ xyz;
        cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
        // The name in column 0 is stored separately, so values[f - 1] belongs to column f:
        // values[0] is RGB_R in column 1.
        const double values[kFields - 1] = {p.rgb[0] * 100.0, p.rgb[1] * 100.0, p.rgb[2] * 100.0,
                                            xyz.X * 100.0,    xyz.Y * 100.0,    xyz.Z * 100.0,
                                            p.lab[0],         p.lab[1],         p.lab[2]};
        const int row = int(i);
        bool ok = cmsIT8SetDataRowCol(it8, row, 0, p.name.c_str()) != 0;
        for (int f = 1; f < kFields && ok; ++f)
            ok = cmsIT8SetDataRowCol(it8, row, f, FormatCgatsNumber(values[f - 1]).c_str()) != 0;
        if (!ok) {
            error = path + ": cannot store patch " + p.name;
            return false;
        }
    }
    // The first call, with no buffer, only reports the size needed; the second fills a buffer of
    // that size.
    cmsUInt32Number bytes = 0;
    if (!cmsIT8SaveToMem(it8, nullptr, &bytes) || bytes == 0) {
        error = path + ": cannot lay out the file";
        return false;
    }
    std::string text(bytes, '\0');
    if (!cmsIT8SaveToMem(it8, text.data(), &bytes)) {
        error = path + ": cannot lay out the file";
        return false;
    }
    // The reported size includes a terminating NUL, which must not end up in the file, so the text
    // is cut at the first one.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));

    imageio::AtomicOutput output;
    if (!output.Create(path, error))
        return false;
    // A short write abandons the output, so Commit is reached only once the whole text has been
    // accepted by fwrite.
    if (std::fwrite(text.data(), 1, text.size(), output.File()) != text.size()) {
        error = path + ": write failed";
        output.Abort();
        return false;
    }
    return output.Commit(error);
}

} // namespace tintara::measure
