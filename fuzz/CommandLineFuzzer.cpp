// The tintara program's command line and the texts its options carry, on
// arbitrary bytes. The input split at NUL bytes is the arguments after the
// program's name; the whole input is also a --corners and a --chart text.
// Whatever the bytes:
// - the command line is taken (a command ready to run, or a help topic that
//   has help) or refused with a message; the values each option takes are
//   checked by the option's own row;
// - corners are refused with a message or are eight finite numbers making
//   a convex quadrilateral turning as the mirrored flag says, and the text
//   the program prints for them (CornersText) reads back as corners whose
//   text is the same;
// - a chart layout is refused with a message or has cells, one name or
//   none for each.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "measure/Measurements.h"

namespace {

namespace cli = tintara::cli;
namespace measure = tintara::measure;

[[noreturn]] void Fail(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

void CheckCorners(const std::string &text, bool mirrored) {
    measure::Corners corners;
    std::string error;
    if (!measure::ParseCorners(text, mirrored, corners, error)) {
        if (error.empty())
            Fail("corners refused without a message");
        return;
    }
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(corners.x[i]) || !std::isfinite(corners.y[i]))
            Fail("corners taken that are not finite", text);
    if (corners.mirrored != mirrored || !measure::CornersConvex(corners))
        Fail("corners taken that are no convex quadrilateral turning the given way", text);
    const std::string printed = measure::CornersText(corners);
    measure::Corners again;
    if (!measure::ParseCorners(printed, mirrored, again, error))
        Fail("the corners as printed do not read back", text + " -> " + printed + ": " + error);
    if (measure::CornersText(again) != printed)
        Fail("the corners as printed read back as other corners", text + " -> " + printed);
}

void CheckLayout(const std::string &text) {
    measure::ChartLayout layout;
    std::string error;
    if (!measure::ParseChartLayout(text, layout, error)) {
        if (error.empty())
            Fail("a chart layout refused without a message");
        return;
    }
    if (layout.CellCount() == 0)
        Fail("a chart layout without cells", text);
    // A real chart's (or a chart file's) patches are boxes inside its field;
    // a grid's are its cells, named row by row.
    for (const measure::ChartBox &box : layout.boxes)
        if (!(box.u0 < box.u1 && box.v0 < box.v1 && box.u0 >= 0 && box.v0 >= 0 && box.u1 <= 1 && box.v1 <= 1))
            Fail("a chart layout with a box outside its field", text + ": " + box.name);
    if (layout.boxes.empty() &&
        (layout.columns == 0 || layout.rows == 0 || layout.names.size() != std::size_t(layout.columns) * layout.rows))
        Fail("a grid layout whose names do not match its cells", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> words{"tintara"};
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i)
        if (i == size || data[i] == 0) {
            words.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    cli::ProgramRequest request;
    std::string error;
    if (!cli::ParseCommandLine(int(words.size()), argv.data(), request, error)) {
        if (error.empty())
            Fail("a command line refused without a message");
    } else if (request.kind == cli::ProgramRequest::Kind::Help) {
        if (cli::HelpText(request.helpTopic).empty())
            Fail("no help for a topic taken", request.helpTopic);
    } else if (request.kind == cli::ProgramRequest::Kind::Command) {
        if (request.command == nullptr || (!request.invocation.help && !request.invocation.run))
            Fail("a command taken with nothing to run");
    }
    CheckCorners(input, false);
    CheckCorners(input, true);
    CheckLayout(input);
    return 0;
}
