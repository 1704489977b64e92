// Chart recognition files from any bytes: the reader refuses with a message
// naming the file, or gives a layout whose every box lies in the unit
// square of the field, in the proportions the field has, with a share
// sampled that the measurement takes, and expected values that are finite.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "measure/ChartFile.h"
#include "measure/Measurements.h"

namespace {

namespace measure = tintara::measure;

[[noreturn]] void Fail(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    measure::ChartLayout layout;
    std::vector<measure::Patch> expected;
    std::string error;
    if (!measure::ParseChartFile(text, "fuzz.cht", layout, expected, error)) {
        if (error.compare(0, 8, "fuzz.cht") != 0)
            Fail("a refusal does not name the file", error);
        return 0;
    }
    if (layout.boxes.empty())
        Fail("a chart without boxes");
    if (!(layout.aspect > 0) || !std::isfinite(layout.aspect))
        Fail("a field without proportions");
    if (!(layout.sampled >= 0.2 && layout.sampled <= 0.6))
        Fail("a sampled share the measurement does not take");
    for (const measure::ChartBox &b : layout.boxes)
        if (!(b.u0 >= -1e-9 && b.u1 <= 1 + 1e-9 && b.u0 < b.u1 && b.v0 >= -1e-9 && b.v1 <= 1 + 1e-9 && b.v0 < b.v1))
            Fail("a box outside the field", b.name);
    for (const measure::Patch &p : expected)
        if (!std::isfinite(p.lab[0]) || !std::isfinite(p.lab[1]) || !std::isfinite(p.lab[2]))
            Fail("an expected value that is not finite", p.name);
    return 0;
}
