// The fit's measurement files on arbitrary bytes: CGATS, .ti3 and IT8
// reference files through Little CMS's IT8 reader, whose own checks are
// few (it once crashed on a garbled file naming its patches). An input
// holding a form feed is two files, read together as a scan's RGB beside a
// target maker's reference. Whatever the bytes, a read either refuses with
// a message or gives patches with names, finite numbers and RGB inside the
// unit range.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInputFile.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::uint8_t *split = static_cast<const std::uint8_t *>(std::memchr(data, '\f', size));
    const std::size_t firstSize = split ? std::size_t(split - data) : size;
    const std::string first = tintara::fuzz::WriteInputFile(data, firstSize, 0);
    std::vector<std::string> paths{first};
    if (split)
        paths.push_back(tintara::fuzz::WriteInputFile(split + 1, size - firstSize - 1, 1));

    ReadMeasurements(paths, 0);
    ReadMeasurements({first}, 255);
    ReadMeasurements({first}, 100);
    for (const std::string &path : paths)
        ReadReference(path);
    return 0;
}
