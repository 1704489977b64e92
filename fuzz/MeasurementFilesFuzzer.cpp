// The fit's measurement files on arbitrary bytes: CGATS, .ti3 and IT8
// reference files through Little CMS's IT8 reader, whose own checks are
// few (it once crashed on a garbled file naming its patches). An input
// holding a form feed is two files, read together as a scan's RGB beside a
// target maker's reference. Whatever the bytes, a read either refuses with
// a message or gives patches with names, finite numbers and RGB inside the
// unit range. And on every file the structure check takes and Little CMS
// loads, the reader holds what the check counted: tables, fields, rows and
// values.
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInputFile.h"
#include "measure/CLocale.h"
#include "measure/CgatsStructure.h"
#include "measure/Measurements.h"

namespace {

namespace measure = tintara::measure;

[[noreturn]] void Fail(const char *what, const std::string &detail) {
    std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

void CheckPatches(const std::vector<measure::Patch> &patches, bool withRgb) {
    if (patches.empty())
        Fail("a read succeeded without patches", "");
    for (const measure::Patch &patch : patches) {
        for (int c = 0; c < 3; ++c) {
            if (!std::isfinite(patch.lab[c]))
                Fail("a reference value is not finite", patch.name);
            if (withRgb && !(patch.rgb[c] >= 0.0 && patch.rgb[c] <= 1.0))
                Fail("an RGB value lies outside 0..1", patch.name);
            if (!withRgb && patch.rgb[c] != 0.0)
                Fail("a reference came with RGB", patch.name);
        }
        if (patch.source.empty())
            Fail("a patch names no file", patch.name);
    }
}

void ReadMeasurements(const std::vector<std::string> &paths, int rgbScale) {
    measure::ReadOptions options;
    options.rgbScale = rgbScale;
    std::vector<measure::Patch> patches;
    std::string error;
    if (measure::ReadMeasurementFiles(paths, options, patches, error))
        CheckPatches(patches, true);
    else if (error.empty())
        Fail("measurements refused without a message", "");
    else if (!patches.empty())
        Fail("a refused read left patches", error);
}

void ReadReference(const std::string &path) {
    std::vector<measure::Patch> references;
    std::string error;
    if (measure::ReadReferenceFile(path, references, error))
        CheckPatches(references, false);
    else if (error.empty())
        Fail("reference refused without a message", "");
}

void CheckShape(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string problem;
    std::vector<measure::CgatsTableShape> shape;
    if (text.empty() || !measure::CheckCgatsStructure(text, problem, &shape))
        return;
    measure::CLocaleScope cLocale;
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    cmsSetLogErrorHandlerTHR(context, [](cmsContext, cmsUInt32Number, const char *) {});
    cmsHANDLE it8 = cmsIT8LoadFromMem(context, text.data(), cmsUInt32Number(text.size()));
    if (it8) {
        if (cmsIT8TableCount(it8) != shape.size())
            Fail("the reader holds another number of tables than the check counted", "");
        for (std::size_t t = 0; t < shape.size(); ++t) {
            if (cmsIT8SetTable(it8, cmsUInt32Number(t)) < 0)
                Fail("a table counted cannot be selected", "");
            char **names = nullptr;
            if (cmsIT8EnumDataFormat(it8, &names) != (shape[t].formatFields > 0 ? shape[t].fields : 0))
                Fail("the reader holds another number of fields than the check counted", "");
            std::size_t values = 0;
            for (long row = 0; row < shape[t].sets; ++row)
                for (long field = 0; field < shape[t].fields; ++field)
                    values += cmsIT8GetDataRowCol(it8, int(row), int(field)) != nullptr;
            if (values != shape[t].values)
                Fail("the reader holds another number of values than the check counted", "");
        }
        cmsIT8Free(it8);
    }
    cmsDeleteContext(context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::uint8_t *split = static_cast<const std::uint8_t *>(std::memchr(data, '\f', size));
    const std::size_t firstSize = split ? std::size_t(split - data) : size;
    const std::string first = tintara::fuzz::WriteInputFile(data, firstSize, 0);
    std::vector<std::string> paths{first};
    if (split)
        paths.push_back(tintara::fuzz::WriteInputFile(split + 1, size - firstSize - 1, 1));

    CheckShape(data, firstSize);
    if (split)
        CheckShape(split + 1, size - firstSize - 1);
    ReadMeasurements(paths, 0);
    ReadMeasurements({first}, 255);
    ReadMeasurements({first}, 100);
    for (const std::string &path : paths)
        ReadReference(path);
    return 0;
}
