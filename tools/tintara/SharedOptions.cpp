/*
 * Builds the option rows that several commands share. Each row pairs its names, value placeholder
 * and help with a function that parses the text into one field, returning false with an error text
 * when it refuses. The rows know only the type of the field they write, a bool, an unsigned, an
 * optional space or a fit::TargetSource, so a command has to lift them onto its own request. The
 * refusing parsers leave the field as it was.
 */
#include "SharedOptions.h"

#include <cerrno>
#include <cstdlib>

#include "base/ThreadPolicy.h"

namespace tintara::cli {

namespace {

bool ParseThreads(const std::string &text, unsigned &threads) {
    // The digits-only test comes first because strtoul would accept leading blanks and signs, and
    // would wrap "-1" to a huge value.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtoul sets errno on overflow but does not clear it on success, so an older error would
    // look like one here.
    errno = 0;
    unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    // The range is tested on the unsigned long, before the cast could cut a large value down to a
    // valid one: "007" gives 7, "0" is refused.
    if (errno != 0 || value < 1 || value > base::kMaxThreads)
        return false;
    threads = static_cast<unsigned>(value);
    return true;
}

// A switch without a value: the null placeholder marks that, the text is ignored and parsing
// cannot fail.
OptionRow<bool> Set(std::vector<const char *> names, const char *help, bool value) {
    return {{std::move(names), nullptr, help}, [value](bool &field, const std::string &, std::string &) {
                field = value;
                return true;
            }};
}

} // namespace

// Writes true where --reflective writes false, so a command can put both on the same bool.
OptionRow<bool> PositiveOption() { return Set({"--positive"}, "the profile is for positive transparencies", true); }

OptionRow<bool> ReflectiveOption() {
    return Set({"--reflective"}, "the profile is for reflective originals (default)", false);
}

OptionRow<bool> AcceptProfileErrorsOption() {
    return Set({"--accept-profile-errors"},
               "use a profile with errors (as tintara lint\nfinds them) as the engine would", true);
}

OptionRow<bool> JsonOption(const char *what) {
    return Set({"--json"}, what, true);
}

OptionRow<unsigned> ThreadsOption(const char *help) {
    return {{{"-j", "--threads"}, "N", help}, [](unsigned &threads, const std::string &text, std::string &error) {
                if (ParseThreads(text, threads))
                    return true;
                // The message names --threads even when -j was typed.
                error = "--threads needs a whole number from 1 to " + std::to_string(base::kMaxThreads);
                return false;
            }};
}

// The parser keeps what as a pointer, not a copy, so the text must outlive the row; a string
// literal does.
OptionRow<std::optional<colour::Space>> SpaceOption(const char *help, const char *what) {
    return {{{"--space"}, "S", help},
            [what](std::optional<colour::Space> &space, const std::string &text, std::string &error) {
                // Parsed into a local first, so an unknown name leaves the optional as it was.
                colour::Space parsed;
                if (!colour::ParseSpace(text, parsed)) {
                    error = "unknown " + std::string(what) + " '" + text + "' (" + colour::SpaceNames() + ")";
                    return false;
                }
                space = parsed;
                return true;
            }};
}

std::string SpaceSetting(const std::optional<colour::Space> &space) {
    return space ? colour::SpaceName(*space) : "";
}

OptionRow<fit::TargetSource> ChartOption() {
    return Text({"--chart"}, "LAYOUT",
                "measure a scan: auto (the default with --reference:\nthe layout whose patches the reference "
                "names),\ncolorchecker24, it8 (IT8.7/1 and /2), grid:COLSxROWS,\na chart recognition file "
                "FILE.cht, or the name of\none installed with Argyll (ColorCheckerSG, ...)",
                &fit::TargetSource::chart);
}

OptionRow<fit::TargetSource> ReferenceOption() {
    return Text({"--reference"}, "REF", "the chart's reference file (CGATS, IT8 or .cie);\nmeasures the scan of its chart",
                &fit::TargetSource::reference);
}

OptionRow<fit::TargetSource> CornersOption() {
    return Text({"--corners"}, "LIST",
                "x0,y0,x1,y1,x2,y2,x3,y3: the patch field's corners\n(top left, top right, bottom right, bottom "
                "left;\ndefault: found in the scan)",
                &fit::TargetSource::corners);
}

OptionRow<fit::TargetSource> MirroredOption() {
    return Flag({"--mirrored"}, "the corners go round anticlockwise: a chart\nscanned through its back",
                &fit::TargetSource::mirrored);
}

OptionRow<fit::TargetSource> RgbScaleOption() {
    return {{{"--rgb-scale"}, "S", "device RGB in the files is on 0..100 or 0..255\n(default: guessed from each file)"},
            [](fit::TargetSource &source, const std::string &text, std::string &error) {
                // Compared as text, so "100.0" or "0255" is refused as well.
                if (text != "100" && text != "255") {
                    error = "--rgb-scale needs 100 or 255";
                    return false;
                }
                source.rgbScale = text == "100" ? 100 : 255;
                return true;
            }};
}

} // namespace tintara::cli
