#include "CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <functional>

#include "OptionTable.h"
#include "colour/ColourSpace.h"
#include "imageio/FormatRegistry.h"

namespace tintara::cli {

namespace {

// More workers than this gain nothing and only cost engines.
constexpr unsigned long kMaxThreads = 1024;

// A whole number from low to high, written in at most six digits.
template <typename Number> bool ParseWhole(const std::string &text, long low, long high, Number &number) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < low || value > high)
        return false;
    number = static_cast<Number>(value);
    return true;
}

bool ParseThreads(const std::string &text, unsigned &threads) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (errno != 0 || value < 1 || value > kMaxThreads)
        return false;
    threads = static_cast<unsigned>(value);
    return true;
}

// text broken at spaces into lines of at most width characters, for help
// built from the format registry.
std::string Wrapped(const std::string &text, std::size_t width) {
    std::string wrapped;
    std::size_t lineStart = 0, lastSpace = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            wrapped += text.substr(lineStart, i + 1 - lineStart);
            lineStart = i + 1;
            lastSpace = std::string::npos;
            continue;
        }
        if (text[i] == ' ')
            lastSpace = i;
        if (i - lineStart >= width && lastSpace != std::string::npos && lastSpace > lineStart) {
            wrapped += text.substr(lineStart, lastSpace - lineStart) + "\n";
            lineStart = lastSpace + 1;
            lastSpace = std::string::npos;
        }
    }
    return wrapped + text.substr(lineStart);
}

// The width of an option's help beside its names.
constexpr std::size_t kHelpWidth = 50;

std::string OutputFormatNames() { return imageio::Alternatives(imageio::FormatNames()); }
std::string CompressionNameList() { return imageio::Alternatives(imageio::CompressionNames()); }
// The formats whose writers choose among compressions: "TIFF".
std::string CompressedTitles() {
    return imageio::Alternatives(
        imageio::FormatNames([](const imageio::FormatRow &row) { return !row.compressions.empty(); }, true));
}

// "deflate 0 to 12, zstd 1 to 22, PNG 0 to 9": every level a writer takes.
std::string LevelRanges(long &low, long &high) {
    std::string text;
    low = 0;
    high = 0;
    bool first = true;
    auto add = [&](const std::string &what, const imageio::LevelRange &range) {
        text += (first ? "" : ", ") + what + " " + std::to_string(range.low) + " to " + std::to_string(range.high);
        low = first ? range.low : std::min<long>(low, range.low);
        high = first ? range.high : std::max<long>(high, range.high);
        first = false;
    };
    for (const imageio::FormatRow *row : imageio::OutputChoices()) {
        for (const imageio::CompressionChoice &choice : row->compressions)
            if (choice.levels.Any())
                add(choice.name, choice.levels);
        if (row->levels.Any())
            add(row->title, row->levels);
    }
    return text;
}

OptionRow LevelOption() {
    long low = 0, high = 0;
    const std::string ranges = LevelRanges(low, high);
    return {{"--level"}, "N", Wrapped("compression level: " + ranges + " (default: the codec's)", kHelpWidth),
            [=](Options &options, const std::string &text, std::string &error) {
                if (ParseWhole(text, low, high, options.level))
                    return true;
                error = "--level needs a whole number (" + ranges + ")";
                return false;
            }};
}

OptionRow QualityOption() {
    imageio::LevelRange quality;
    std::string titles;
    for (const imageio::FormatRow *row : imageio::OutputChoices())
        if (row->quality.Any()) {
            quality = row->quality;
            titles += (titles.empty() ? "" : ", ") + std::string(row->title);
        }
    const std::string range = std::to_string(quality.low) + " to " + std::to_string(quality.high);
    return {{"--quality"}, "Q",
            Wrapped(titles + " quality, " + range + " (default " + std::to_string(imageio::kDefaultJpegQuality) + ")",
                    kHelpWidth),
            [=](Options &options, const std::string &text, std::string &error) {
                if (ParseWhole(text, quality.low, quality.high, options.quality))
                    return true;
                error = "--quality needs a whole number from " + std::to_string(quality.low) + " to " +
                        std::to_string(quality.high);
                return false;
            }};
}

std::string CorrectDescription() {
    const std::string all = imageio::Alternatives(imageio::FormatNames([](const imageio::FormatRow &) { return true; }, true));
    const std::string streams =
        imageio::Alternatives(imageio::FormatNames([](const imageio::FormatRow &row) { return row.readsStreams; }, true));
    return Wrapped("Colour-corrects each INPUT (" + all + ", 8 or 16 bits per sample; '-' reads a " + streams +
                       " from standard input) with the profile.",
                   72) +
           "\n";
}

// Options that take a text as it is.
OptionRow Text(std::vector<const char *> names, const char *value, const char *help,
                std::string Options::*field) {
    return {std::move(names), value, help, [field](Options &options, const std::string &text, std::string &) {
                options.*field = text;
                return true;
            }};
}

OptionRow FitText(std::vector<const char *> names, const char *value, const char *help,
                   std::string Options::FitOptions::*field) {
    return {std::move(names), value, help, [field](Options &options, const std::string &text, std::string &) {
                options.fit.*field = text;
                return true;
            }};
}

// Options without a value that set a flag.
OptionRow Flag(std::vector<const char *> names, const char *help, std::function<void(Options &)> set) {
    return {std::move(names), nullptr, help, [set](Options &options, const std::string &, std::string &) {
                set(options);
                return true;
            }};
}

// A number from low to high into field, with the message for anything else.
template <typename Number>
OptionRow Whole(std::vector<const char *> names, const char *value, const char *help, long low, long high,
                 Number Options::*field, std::string message) {
    return {std::move(names), value, help,
            [=](Options &options, const std::string &text, std::string &error) {
                if (ParseWhole(text, low, high, options.*field))
                    return true;
                error = message;
                return false;
            }};
}

OptionRow SpaceOption(const char *help, std::string Options::*field, const char *what) {
    return {{"--space"}, "S", help, [=](Options &options, const std::string &text, std::string &error) {
                colour::Space space;
                if (!colour::ParseSpace(text, space)) {
                    error = "unknown " + std::string(what) + " '" + text + "' (" + colour::SpaceNames() + ")";
                    return false;
                }
                options.*field = text;
                return true;
            }};
}

// -j/--threads: the commands that work on several threads say what on.
OptionRow ThreadsOption(const char *help) {
    return {{"-j", "--threads"}, "N", help, [](Options &options, const std::string &text, std::string &error) {
                if (ParseThreads(text, options.threads))
                    return true;
                error = "--threads needs a whole number from 1 to " + std::to_string(kMaxThreads);
                return false;
            }};
}

const OptionRow kTrace = Flag({"--trace"}, "print the correction library's trace lines",
                               [](Options &options) { options.trace = true; });
const OptionRow kPositive = Flag({"--positive"}, "the profile is for positive transparencies",
                                  [](Options &options) { options.positive = true; });
const OptionRow kAcceptProfileErrors =
    Flag({"--accept-profile-errors"}, "use a profile with errors (as tintara lint\nfinds them) as the engine would",
         [](Options &options) { options.acceptProfileErrors = true; });
const OptionRow kReflective = Flag({"--reflective"}, "the profile is for reflective originals (default)",
                                    [](Options &options) { options.positive = false; });

// --- tintara correct ---

std::vector<OptionRow> CorrectOptions() {
    return {
        Text({"-p", "--profile"}, "FILE", "the profile (an INI file) to correct with", &Options::profile),
        kPositive,
        kReflective,
        Text({"-o", "--output"}, "PATH",
             "the output file, or a directory for the outputs;\n'-' writes to standard output. Default: beside\n"
             "each input, as NAME-corrected.EXT",
             &Options::output),
        Flag({"--in-place"}, "replace each input with its corrected image",
             [](Options &options) { options.inPlace = true; }),
        {{"--format"}, "F",
         Wrapped("output format: " + OutputFormatNames() + " (default: from the output name, else the input's)",
                 kHelpWidth),
         [](Options &options, const std::string &text, std::string &error) {
             const imageio::FormatRow *row = imageio::FindFormat(text);
             if (!row) {
                 error = "unknown format '" + text + "' (" + OutputFormatNames() + ")";
                 return false;
             }
             options.format = row->format;
             options.formatGiven = true;
             return true;
         }},
        {{"--compression"}, "C",
         Wrapped(CompressedTitles() + " output compression: " + CompressionNameList() + " (default: the input's)", kHelpWidth),
         [](Options &options, const std::string &text, std::string &error) {
             if (imageio::CompressionFromWord(text, options.compression))
                 return true;
             error = "unknown compression '" + text + "' (" + CompressionNameList() + ")";
             return false;
         }},
        {{"--predictor"}, "P", "TIFF predictor: none or horizontal (default: the\ninput's)",
         [](Options &options, const std::string &text, std::string &error) {
             if (text == "none")
                 options.predictor = imageio::Predictor::None;
             else if (text == "horizontal")
                 options.predictor = imageio::Predictor::Horizontal;
             else {
                 error = "unknown predictor '" + text + "' (none or horizontal)";
                 return false;
             }
             return true;
         }},
        LevelOption(),
        QualityOption(),
        Text({"--icc"}, "FILE",
             "embed this RGB ICC profile in the output (an\ninput's ICC profile is never carried over)",
             &Options::icc),
        ThreadsOption("correct, encode and decode on N worker threads\n(default: all cores)"),
        Flag({"-q", "--quiet"}, "no progress bar", [](Options &options) { options.quiet = true; }),
        kAcceptProfileErrors,
        kTrace,
    };
}

bool CheckCorrect(const Options &options, std::string &error) {
    if (options.files.empty()) {
        error = "no input image given";
        return false;
    }
    if (options.profile.empty()) {
        error = "no profile given (--profile FILE)";
        return false;
    }
    if (options.output == "-" && options.files.size() > 1) {
        error = "only one input can be written to standard output";
        return false;
    }
    return true;
}

// --- tintara info ---

std::vector<OptionRow> InfoOptions() {
    return {
        Text({"--plot"}, "FILE",
             "also draw the profile: input and tone tables as curves,\nthe matrix, and a colour chart before and "
             "after it",
             &Options::plot),
        kAcceptProfileErrors,
        kTrace,
    };
}

bool CheckInfo(const Options &options, std::string &error) {
    if (options.files.empty()) {
        error = "no profile given";
        return false;
    }
    if (!options.plot.empty() && options.files.size() != 1) {
        error = "--plot draws one profile";
        return false;
    }
    return true;
}

// --- the profile tools ---

std::vector<OptionRow> LintOptions() {
    return {
        Flag({"--strict"}, "warnings fail too", [](Options &options) { options.strict = true; }),
        {{"--format"}, "F", "text (default) or json",
         [](Options &options, const std::string &text, std::string &error) {
             if (text != "text" && text != "json") {
                 error = "unknown format '" + text + "' (text or json)";
                 return false;
             }
             options.json = text == "json";
             return true;
         }},
        kTrace,
    };
}

std::vector<OptionRow> IccOptions() {
    return {
        kPositive,
        kReflective,
        SpaceOption("srgb, adobe-rgb or prophoto (default: the space the\nprofile records, else srgb)",
                    &Options::space, "colour space"),
        Whole({"--clut"}, "N", "grid points a side of the colour table (default 17;\nwith --version 2, 41)", 2, 255, &Options::clutPoints,
              "--clut needs a whole number of grid points from 2 to 255"),
        {{"--version"}, "N", "the ICC version to write: 4 (default) or 2, for\napplications that read no version 4",
         [](Options &options, const std::string &text, std::string &error) {
             if (text != "2" && text != "4") {
                 error = "--version needs 2 or 4 (the ICC versions written)";
                 return false;
             }
             options.iccVersion = text == "2" ? 2u : 4u;
             return true;
         }},
        Text({"-o", "--output"}, "FILE",
             "the ICC profile to write ('-': standard output;\ndefault: beside the profile, as NAME.icc)",
             &Options::output),
        Text({"--check"}, "FILE", "compare FILE with the engine instead of writing", &Options::iccCheck),
        Whole({"--grid-step"}, "N", "--check: the 8-bit grid's step (default 1: every colour)", 1, 255,
              &Options::gridStep, "--grid-step needs a whole number from 1 to 255"),
        kAcceptProfileErrors,
        kTrace,
    };
}

bool CheckProfiles(const Options &options, std::string &error) {
    if (options.files.empty()) {
        error = "no profile given";
        return false;
    }
    return true;
}

bool CheckIcc(const Options &options, std::string &error) {
    if (options.files.size() != 1) {
        error = options.files.empty() ? "no profile given" : "icc takes one profile";
        return false;
    }
    if (!options.iccCheck.empty() && !options.output.empty()) {
        error = "--check reads an ICC profile and writes none: no -o with it";
        return false;
    }
    return true;
}

std::vector<OptionRow> CompareOptions() {
    return {
        SpaceOption("the colour space of the corrected RGB (default:\nthe space each profile records, else srgb)",
                    &Options::space, "colour space"),
        Whole({"--worst"}, "N", "list the N most different colours (default 5)", 0, 1000, &Options::worst,
              "--worst needs a whole number from 0 to 1000"),
        kAcceptProfileErrors,
        kTrace,
    };
}

bool CheckCompare(const Options &options, std::string &error) {
    if (options.files.size() != 2) {
        error = "compare takes two profiles";
        return false;
    }
    return true;
}

// --- tintara fit ---

std::vector<OptionRow> FitOptions() {
    using Fit = Options::FitOptions;
    return {
        Text({"-o", "--output"}, "FILE", "the profile to write (default: beside the first\ninput, as NAME.ini)",
             &Options::output),
        {{"--terms"}, "T|auto", "the number of regression terms, or chosen by\n5-fold cross-validation (default: auto)",
         [](Options &options, const std::string &text, std::string &error) {
             if (text == "auto") {
                 options.fit.terms = 0;
                 return true;
             }
             if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) {
                 error = "--terms needs a term count or 'auto'";
                 return false;
             }
             options.fit.terms = static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
             return true;
         }},
        {{"--folds"}, "K", "folds of the cross-validation (default: 5)",
         [](Options &options, const std::string &text, std::string &error) {
             if (ParseWhole(text, 2, 99, options.fit.folds) && text.size() <= 2)
                 return true;
             error = "--folds needs a whole number from 2 to 99";
             return false;
         }},
        {{"--space"}, "S", "the corrected RGB's space: srgb, adobe-rgb or\nprophoto (default: srgb)",
         [](Options &options, const std::string &text, std::string &error) {
             colour::Space space;
             if (!colour::ParseSpace(text, space)) {
                 error = "unknown space '" + text + "' (" + colour::SpaceNames() + ")";
                 return false;
             }
             options.fit.space = text;
             return true;
         }},
        {{"--depth"}, "D", "optimise for the 8-bit pass, the 16-bit pass or\nboth (8, 16, both; default: both)",
         [](Options &options, const std::string &text, std::string &error) {
             if (text != "8" && text != "16" && text != "both") {
                 error = "--depth needs 8, 16 or both";
                 return false;
             }
             options.fit.depth = text;
             return true;
         }},
        kPositive,
        {{"--rgb-scale"}, "S", "device RGB in the files is on 0..100 or 0..255\n(default: guessed from each file)",
         [](Options &options, const std::string &text, std::string &error) {
             if (text != "100" && text != "255") {
                 error = "--rgb-scale needs 100 or 255";
                 return false;
             }
             options.fit.rgbScale = text == "100" ? 100 : 255;
             return true;
         }},
        FitText({"--report"}, "FILE", "the report as JSON", &Fit::report),
        FitText({"--plot"}, "FILE", "a PNG of the patches in sRGB: reference | corrected", &Fit::plot),
        FitText({"--chart"}, "LAYOUT",
                "measure a scan: auto (the default with --reference:\nthe layout whose patches the reference "
                "names),\ncolorchecker24, it8 (IT8.7/1 and /2), grid:COLSxROWS,\na chart recognition file "
                "FILE.cht, or the name of\none installed with Argyll (ColorCheckerSG, ...)",
                &Fit::chart),
        FitText({"--reference"}, "REF", "the chart's reference file (CGATS, IT8 or .cie);\nmeasures the scan of its chart",
                &Fit::reference),
        FitText({"--corners"}, "LIST",
                "x0,y0,x1,y1,x2,y2,x3,y3: the patch field's corners\n(top left, top right, bottom right, bottom "
                "left;\ndefault: found in the scan)",
                &Fit::corners),
        Flag({"--mirrored"}, "the corners go round anticlockwise: a chart\nscanned through its back",
             [](Options &options) { options.fit.mirrored = true; }),
        FitText({"--diagnostic"}, "FILE", "a PNG of the scan with each sampled area named", &Fit::diagnostic),
        FitText({"--save-measurements"}, "FILE", "what was read from the scan, as .ti3", &Fit::saveMeasurements),
        FitText({"--patches"}, "FILE",
                "each patch's colours and dE00 through both passes,\ncross-validated too, as CSV (or JSON for "
                "a .json name)",
                &Fit::patches),
        Flag({"--force"},
             "replace an existing profile at the output path, and\nwrite one that is no profile of the target "
             "(an\nerror no real fit has, a reference or layout that\ndoes not match), with a warning in it",
             [](Options &options) { options.fit.force = true; }),
        ThreadsOption("fit the folds, term counts and starts on N worker\nthreads (default: all cores; the profile is the\nsame whatever N)"),
        Flag({"-q", "--quiet"}, "only errors and the one-line verdict", [](Options &options) { options.quiet = true; }),
        kTrace,
    };
}

bool CheckFit(const Options &options, std::string &error) {
    const Options::FitOptions &fit = options.fit;
    // A reference alone measures a scan of the chart it names (--chart auto).
    if (!fit.chart.empty() || !fit.reference.empty()) {
        if (fit.reference.empty()) {
            error = "--chart needs the reference file (--reference REF)";
            return false;
        }
        if (options.files.size() != 1) {
            error = "--chart takes one scan";
            return false;
        }
        if (fit.mirrored && fit.corners.empty()) {
            error = "--mirrored goes with --corners";
            return false;
        }
    } else {
        if (!fit.reference.empty() || !fit.corners.empty() || !fit.saveMeasurements.empty() || fit.mirrored ||
            !fit.diagnostic.empty()) {
            error = "--corners, --mirrored, --diagnostic and --save-measurements go with --chart or --reference";
            return false;
        }
        if (options.files.empty()) {
            error = "no measurements given";
            return false;
        }
    }
    return true;
}

// --- tintara verify ---

// The rows of a table with these names, so that a command sharing another's
// options declares them once.
std::vector<OptionRow> RowsNamed(const std::vector<OptionRow> &table, const std::vector<std::string> &names) {
    std::vector<OptionRow> rows;
    for (const std::string &name : names)
        for (const OptionRow &row : table)
            if (row.names.back() == name)
                rows.push_back(row);
    return rows;
}

std::vector<OptionRow> VerifyOptions() {
    std::vector<OptionRow> rows = {
        SpaceOption("the corrected RGB's space (default: the space the\nprofile records, else srgb)",
                    &Options::space, "space"),
        {{"--depth"}, "D", "the pass --max-mean judges: 8 or 16 (default: 16)",
         [](Options &options, const std::string &text, std::string &error) {
             if (text != "8" && text != "16") {
                 error = "--depth needs 8 or 16";
                 return false;
             }
             options.verifyDepth = text;
             return true;
         }},
        {{"--max-mean"}, "X", "exit 1 when the mean dE00 of that pass is above X",
         [](Options &options, const std::string &text, std::string &error) {
             double value = -1;
             const char *end = text.data() + text.size();
             const auto [ptr, ec] = std::from_chars(text.data(), end, value);
             if (text.empty() || ec != std::errc() || ptr != end || !(value >= 0) || value > 1000) {
                 error = "--max-mean needs a number of dE00 from 0 to 1000";
                 return false;
             }
             options.maxMean = value;
             return true;
         }},
        {{"--patches"}, "FILE", "each patch's colours and dE00 through both passes,\nas CSV (or JSON for a .json name)",
         [](Options &options, const std::string &text, std::string &) {
             options.fit.patches = text;
             return true;
         }},
    };
    for (const OptionRow &row : RowsNamed(FitOptions(), {"--chart", "--reference", "--corners", "--mirrored", "--rgb-scale"}))
        rows.push_back(row);
    rows.push_back(kAcceptProfileErrors);
    rows.push_back(kTrace);
    return rows;
}

bool CheckVerify(const Options &options, std::string &error) {
    const Options::FitOptions &fit = options.fit;
    if (options.files.empty()) {
        error = "no profile given";
        return false;
    }
    if (!fit.chart.empty() || !fit.reference.empty()) {
        if (fit.reference.empty()) {
            error = "--chart needs the reference file (--reference REF)";
            return false;
        }
        if (options.files.size() != 2) {
            error = "--chart takes one scan after the profile";
            return false;
        }
    } else {
        if (!fit.corners.empty()) {
            error = "--corners goes with --chart or --reference";
            return false;
        }
        if (options.files.size() < 2) {
            error = "no measurements given after the profile";
            return false;
        }
    }
    return true;
}

const std::vector<CommandRow> &Commands() {
    static const std::vector<CommandRow> commands = {
        {"correct", Command::Correct, "correct image files with a profile",
         "usage: tintara correct --profile FILE [options] INPUT...\n",
         CorrectDescription(),
         CorrectOptions(), CheckCorrect},
        {"info", Command::Info, "show what a profile holds",
         "usage: tintara info [--accept-profile-errors] [--trace] PROFILE...\n"
         "       tintara info --plot FILE.png|FILE.svg PROFILE\n",
         "Prints what the correction engine makes of each profile: the number of\n"
         "matrix entries N and terms T with the name of the model, the 3 x T\n"
         "matrix, the three input polynomials, the control points of each tone\n"
         "curve, and whether the profile is refused and why.\n",
         InfoOptions(), CheckInfo},
        {"lint", Command::Lint, "check profiles for silent mistakes",
         "usage: tintara lint [--strict] [--format text|json] PROFILE...\n",
         "Reports the mistakes in each profile that the engine passes over in\n"
         "silence, as FILE:LINE:COLUMN: error|warning: message, each with a hint.\n"
         "Exits 1 when a profile has an error, 0 otherwise.\n",
         LintOptions(), CheckProfiles},
        {"icc", Command::Icc, "export a profile as an ICC profile, or check one",
         "usage: tintara icc [--positive] [--space S] [--clut N] [--version 2|4] [-o OUT.icc] PROFILE\n"
         "       tintara icc --check OUT.icc [--space S] [--grid-step N] PROFILE\n",
         "Writes an ICC input profile, version 4 or 2 (scanner RGB to the XYZ D50\n"
         "connection space) that does what the profile does, followed by its\n"
         "colour space.\n"
         "With --check, measures how far an ICC profile applied by Little CMS\n"
         "lies from the engine.\n",
         IccOptions(), CheckIcc},
        {"compare", Command::Compare, "how differently two profiles correct",
         "usage: tintara compare [--space S] [--worst N] A.ini B.ini\n",
         "How far apart two profiles correct the same colours: CIEDE2000 mean,\n"
         "95th percentile and maximum, and the N colours that differ most.\n",
         CompareOptions(), CheckCompare},
        {"fit", Command::Fit, "make a profile from measurements of a colour target",
         "usage: tintara fit [options] MEASUREMENTS...\n"
         "       tintara fit [--chart LAYOUT] --reference REF [options] SCAN\n",
         "Fits a profile to measurements of a colour target: CGATS files (.ti3,\n"
         "CGATS.17, IT8) holding device RGB and reference XYZ or Lab of each patch,\n"
         "or the uncorrected scan of a chart. Reports CIEDE2000 through the\n"
         "engine's 8-bit and 16-bit passes, cross-validated and on the training\n"
         "patches, beside the plain least-squares fit.\n"
         "A scan is measured in the chart's true geometry (its gaps, its grey\n"
         "scale); without --corners the chart is found in the scan, whichever way\n"
         "it lies. Without --chart (or with auto) the layout is the one whose\n"
         "patches the reference names, among colorchecker24, it8 and the chart\n"
         "recognition files installed with Argyll; the choice is printed.\n",
         FitOptions(), CheckFit},
        {"verify", Command::Verify, "the errors of a profile on another scan of a target",
         "usage: tintara verify [options] PROFILE MEASUREMENTS...\n"
         "       tintara verify [--chart LAYOUT] --reference REF [options] PROFILE SCAN\n",
         "Corrects the patches of a colour target with the profile, through the\n"
         "engine's 8-bit and 16-bit passes, and reports CIEDE2000 against the\n"
         "references: mean, median, 95th percentile and maximum, and the worst\n"
         "patches. Run it on a new scan of the target to see whether the scanner\n"
         "has drifted since the profile was fitted. A scan's chart is found and\n"
         "its layout chosen as the fit does it.\n",
         VerifyOptions(), CheckVerify},
    };
    return commands;
}

} // namespace

bool ParseCommandLine(int argc, char **argv, Options &options, std::string &error) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) {
        options.command = Command::Help;
        return true;
    }
    const std::string &command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        options.command = Command::Help;
        if (command == "help" && args.size() > 1)
            options.helpTopic = args[1];
        return true;
    }
    if (command == "--version" || command == "-V") {
        options.command = Command::Version;
        return true;
    }
    for (const CommandRow &table : Commands()) {
        if (command != table.name)
            continue;
        options.command = table.command;
        args.erase(args.begin());
        bool help = false;
        if (!ParseOptions(table, args, options, options.files, help, error))
            return false;
        if (help) {
            options.command = Command::Help;
            options.helpTopic = table.name;
            return true;
        }
        return table.check(options, error);
    }
    error = "unknown command '" + command + "'";
    return false;
}

std::string HelpText(const std::string &topic) {
    for (const CommandRow &table : Commands())
        if (topic == table.name)
            return CommandHelp(table);
    std::string text = "usage: tintara COMMAND [options]\n"
                       "\n"
                       "Colour correction of scanned images with a scanner profile.\n"
                       "\n"
                       "commands:\n";
    for (const CommandRow &table : Commands())
        text += "  " + (table.name + std::string(10 - std::string(table.name).size(), ' ')) + table.summary + "\n";
    text += "  help CMD  the options of one command\n"
            "\n"
            "  -h, --help      this text\n"
            "  -V, --version   the program's version\n";
    for (const CommandRow &table : Commands())
        text += "\n" + CommandHelp(table);
    return text;
}

} // namespace tintara::cli
