#include "CommandLine.h"

#include <cerrno>
#include <cstdlib>

#include "colour/ColourSpace.h"

namespace tintara::cli {

namespace {

// More workers than this gain nothing and only cost engines.
constexpr unsigned long kMaxThreads = 1024;

class Arguments {
public:
    Arguments(int argc, char **argv) : m_argc(argc), m_argv(argv) {}
    bool More() const { return m_next < m_argc; }
    std::string Next() { return m_argv[m_next++]; }

    // The value of an option, given as "--name=value", "--name value" or
    // "-x value".
    bool Value(const std::string &name, const std::string &inlineValue, bool hasInline, std::string &value,
               std::string &error) {
        if (hasInline) {
            value = inlineValue;
            return true;
        }
        if (!More()) {
            error = "option " + name + " needs a value";
            return false;
        }
        value = Next();
        return true;
    }

private:
    int m_argc;
    char **m_argv;
    int m_next = 1;
};

bool ParseFormat(const std::string &text, imageio::ImageFormat &format) {
    if (text == "tiff" || text == "tif")
        format = imageio::ImageFormat::Tiff;
    else if (text == "png")
        format = imageio::ImageFormat::Png;
    else if (text == "pnm" || text == "ppm")
        format = imageio::ImageFormat::Pnm;
    else if (text == "jpeg" || text == "jpg")
        format = imageio::ImageFormat::Jpeg;
    else
        return false;
    return true;
}

bool ParseCompression(const std::string &text, imageio::Compression &compression) {
    if (text == "none")
        compression = imageio::Compression::None;
    else if (text == "lzw")
        compression = imageio::Compression::Lzw;
    else if (text == "deflate" || text == "zip")
        compression = imageio::Compression::Deflate;
    else if (text == "zstd")
        compression = imageio::Compression::Zstd;
    else
        return false;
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

// The profile tools: lint, icc and compare.
bool IsProfileTool(const std::string &command, Command &which) {
    if (command == "lint")
        which = Command::Lint;
    else if (command == "icc")
        which = Command::Icc;
    else if (command == "compare")
        which = Command::Compare;
    else
        return false;
    return true;
}

bool ParseCount(const std::string &text, unsigned low, unsigned high, unsigned &count) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value < low || value > high)
        return false;
    count = static_cast<unsigned>(value);
    return true;
}

bool ParseProfileTool(Arguments &args, Options &options, std::string &error) {
    const Command command = options.command;
    const char *name = command == Command::Lint ? "lint" : command == Command::Icc ? "icc" : "compare";
    bool optionsEnded = false;
    while (args.More()) {
        std::string arg = args.Next();
        if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string option = arg, inlineValue, value;
        bool hasInline = false;
        std::size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            option = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
            hasInline = true;
        }
        if (option == "--help" || option == "-h") {
            options.helpTopic = name;
            options.command = Command::Help;
            return true;
        } else if (option == "--trace") {
            options.trace = true;
        } else if (command == Command::Lint && option == "--strict") {
            options.strict = true;
        } else if (command == Command::Lint && option == "--format") {
            if (!args.Value(option, inlineValue, hasInline, value, error))
                return false;
            if (value != "text" && value != "json") {
                error = "unknown format '" + value + "' (text or json)";
                return false;
            }
            options.json = value == "json";
        } else if (command != Command::Lint && option == "--space") {
            if (!args.Value(option, inlineValue, hasInline, options.space, error))
                return false;
            colour::Space space;
            if (!colour::ParseSpace(options.space, space)) {
                error = "unknown colour space '" + options.space + "' (" + colour::SpaceNames() + ")";
                return false;
            }
        } else if (command == Command::Icc && option == "--positive") {
            options.positive = true;
        } else if (command == Command::Icc && option == "--reflective") {
            options.positive = false;
        } else if (command == Command::Icc && (option == "--output" || option == "-o")) {
            if (!args.Value(option, inlineValue, hasInline, options.output, error))
                return false;
        } else if (command == Command::Icc && option == "--check") {
            if (!args.Value(option, inlineValue, hasInline, options.iccCheck, error))
                return false;
        } else if (command == Command::Icc && option == "--clut") {
            if (!args.Value(option, inlineValue, hasInline, value, error))
                return false;
            if (!ParseCount(value, 2, 255, options.clutPoints)) {
                error = "--clut needs a whole number of grid points from 2 to 255";
                return false;
            }
        } else if (command == Command::Icc && option == "--grid-step") {
            if (!args.Value(option, inlineValue, hasInline, value, error))
                return false;
            if (!ParseCount(value, 1, 255, options.gridStep)) {
                error = "--grid-step needs a whole number from 1 to 255";
                return false;
            }
        } else if (command == Command::Compare && option == "--worst") {
            if (!args.Value(option, inlineValue, hasInline, value, error))
                return false;
            if (!ParseCount(value, 0, 1000, options.worst)) {
                error = "--worst needs a whole number from 0 to 1000";
                return false;
            }
        } else {
            error = "unknown option '" + arg + "' for " + name;
            return false;
        }
    }
    if (command == Command::Compare && options.files.size() != 2) {
        error = "compare takes two profiles";
        return false;
    }
    if (command == Command::Icc && options.files.size() != 1) {
        error = options.files.empty() ? "no profile given" : "icc takes one profile";
        return false;
    }
    if (command == Command::Icc && !options.iccCheck.empty() && !options.output.empty()) {
        error = "--check reads an ICC profile and writes none: no -o with it";
        return false;
    }
    if (options.files.empty()) {
        error = "no profile given";
        return false;
    }
    return true;
}

// --- tintara fit ---

bool ParseFitOption(Arguments &args, const std::string &name, const std::string &inlineValue, bool hasInline,
                    const std::string &arg, Options &options, std::string &error) {
    Options::FitOptions &fit = options.fit;
    std::string value;
    if (name == "--positive") {
        options.positive = true;
        return true;
    }
    if (name == "--quiet" || name == "-q") {
        options.quiet = true;
        return true;
    }
    struct TextOption {
        const char *name;
        std::string *target;
    };
    const TextOption texts[] = {
        {"--output", &options.output}, {"-o", &options.output},
        {"--report", &fit.report},     {"--plot", &fit.plot},
        {"--chart", &fit.chart},       {"--reference", &fit.reference},
        {"--corners", &fit.corners},   {"--save-measurements", &fit.saveMeasurements}};
    for (const TextOption &text : texts)
        if (name == text.name)
            return args.Value(name, inlineValue, hasInline, *text.target, error);
    if (name == "--terms") {
        if (!args.Value(name, inlineValue, hasInline, value, error))
            return false;
        if (value == "auto") {
            fit.terms = 0;
            return true;
        }
        if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos) {
            error = "--terms needs a term count or 'auto'";
            return false;
        }
        fit.terms = static_cast<std::int32_t>(std::strtol(value.c_str(), nullptr, 10));
        return true;
    }
    if (name == "--folds") {
        if (!args.Value(name, inlineValue, hasInline, value, error))
            return false;
        if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos ||
            std::strtol(value.c_str(), nullptr, 10) < 2) {
            error = "--folds needs a whole number from 2 to 99";
            return false;
        }
        fit.folds = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
        return true;
    }
    if (name == "--space") {
        if (!args.Value(name, inlineValue, hasInline, fit.space, error))
            return false;
        if (fit.space != "srgb" && fit.space != "adobe-rgb" && fit.space != "prophoto") {
            error = "unknown space '" + fit.space + "' (srgb, adobe-rgb or prophoto)";
            return false;
        }
        return true;
    }
    if (name == "--depth") {
        if (!args.Value(name, inlineValue, hasInline, fit.depth, error))
            return false;
        if (fit.depth != "8" && fit.depth != "16" && fit.depth != "both") {
            error = "--depth needs 8, 16 or both";
            return false;
        }
        return true;
    }
    if (name == "--rgb-scale") {
        if (!args.Value(name, inlineValue, hasInline, value, error))
            return false;
        if (value != "100" && value != "255") {
            error = "--rgb-scale needs 100 or 255";
            return false;
        }
        fit.rgbScale = value == "100" ? 100 : 255;
        return true;
    }
    error = "unknown option '" + arg + "' for fit";
    return false;
}

bool CheckFitOptions(const Options &options, std::string &error) {
    const Options::FitOptions &fit = options.fit;
    if (!fit.chart.empty()) {
        if (fit.reference.empty()) {
            error = "--chart needs the reference file (--reference REF)";
            return false;
        }
        if (options.files.size() != 1) {
            error = "--chart takes one scan";
            return false;
        }
    } else {
        if (!fit.reference.empty() || !fit.corners.empty() || !fit.saveMeasurements.empty()) {
            error = "--reference, --corners and --save-measurements go with --chart";
            return false;
        }
        if (options.files.empty()) {
            error = "no measurements given";
            return false;
        }
    }
    return true;
}

// --- end of tintara fit ---

// A whole number from low to high.
bool ParseWhole(const std::string &text, long low, long high, int &number) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < low || value > high)
        return false;
    number = static_cast<int>(value);
    return true;
}

// The options that say how an output is encoded: true when name is one of
// them (ok then tells whether its value was good).
bool ParseEncodingOption(Arguments &args, const std::string &name, const std::string &inlineValue,
                         bool hasInline, Options &options, bool &ok, std::string &error) {
    if (name != "--predictor" && name != "--level" && name != "--quality")
        return false;
    std::string value;
    ok = args.Value(name, inlineValue, hasInline, value, error);
    if (!ok)
        return true;
    if (name == "--predictor") {
        if (value == "none")
            options.predictor = imageio::Predictor::None;
        else if (value == "horizontal")
            options.predictor = imageio::Predictor::Horizontal;
        else {
            error = "unknown predictor '" + value + "' (none or horizontal)";
            ok = false;
        }
    } else if (name == "--level") {
        if (!ParseWhole(value, 0, 22, options.level)) {
            error = "--level needs a whole number (deflate 0 to 12, PNG 0 to 9, zstd 1 to 22)";
            ok = false;
        }
    } else if (!ParseWhole(value, 1, 100, options.quality)) {
        error = "--quality needs a whole number from 1 to 100";
        ok = false;
    }
    return true;
}

} // namespace

bool ParseCommandLine(int argc, char **argv, Options &options, std::string &error) {
    Arguments args(argc, argv);
    if (!args.More()) {
        options.command = Command::Help;
        return true;
    }
    std::string command = args.Next();
    if (command == "--help" || command == "-h" || command == "help") {
        options.command = Command::Help;
        if (command == "help" && args.More())
            options.helpTopic = args.Next();
        return true;
    }
    if (command == "--version" || command == "-V") {
        options.command = Command::Version;
        return true;
    }
    if (command == "correct")
        options.command = Command::Correct;
    else if (command == "info")
        options.command = Command::Info;
    else if (IsProfileTool(command, options.command))
        return ParseProfileTool(args, options, error);
    else if (command == "fit")
        options.command = Command::Fit;
    else {
        error = "unknown command '" + command + "'";
        return false;
    }
    const bool correct = options.command == Command::Correct;
    const bool fit = options.command == Command::Fit;

    bool optionsEnded = false;
    while (args.More()) {
        std::string arg = args.Next();
        if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg, inlineValue;
        bool hasInline = false;
        if (arg.compare(0, 2, "--") == 0) {
            std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                name = arg.substr(0, equals);
                inlineValue = arg.substr(equals + 1);
                hasInline = true;
            }
        }
        std::string value;
        if (name == "--help" || name == "-h") {
            options.command = Command::Help;
            options.helpTopic = correct ? "correct" : fit ? "fit" : "info";
            return true;
        } else if (name == "--trace") {
            options.trace = true;
        } else if (options.command == Command::Info && name == "--plot") {
            if (!args.Value(name, inlineValue, hasInline, options.plot, error))
                return false;
        } else if (fit) {
            if (!ParseFitOption(args, name, inlineValue, hasInline, arg, options, error))
                return false;
        } else if (!correct) {
            error = "unknown option '" + arg + "' for info";
            return false;
        } else if (name == "--profile" || name == "-p") {
            if (!args.Value(name, inlineValue, hasInline, options.profile, error))
                return false;
        } else if (name == "--positive") {
            options.positive = true;
        } else if (name == "--reflective") {
            options.positive = false;
        } else if (name == "--output" || name == "-o") {
            if (!args.Value(name, inlineValue, hasInline, options.output, error))
                return false;
        } else if (name == "--format") {
            if (!args.Value(name, inlineValue, hasInline, value, error))
                return false;
            if (!ParseFormat(value, options.format)) {
                error = "unknown format '" + value + "' (tiff, png, pnm or jpeg)";
                return false;
            }
            options.formatGiven = true;
        } else if (name == "--compression") {
            if (!args.Value(name, inlineValue, hasInline, value, error))
                return false;
            if (!ParseCompression(value, options.compression)) {
                error = "unknown compression '" + value + "' (none, lzw, deflate or zstd)";
                return false;
            }
        } else if (name == "--icc") {
            if (!args.Value(name, inlineValue, hasInline, options.icc, error))
                return false;
        } else if (name == "--threads" || name == "-j") {
            if (!args.Value(name, inlineValue, hasInline, value, error))
                return false;
            if (!ParseThreads(value, options.threads)) {
                error = "--threads needs a whole number from 1 to " + std::to_string(kMaxThreads);
                return false;
            }
        } else if (name == "--in-place") {
            options.inPlace = true;
        } else if (name == "--quiet" || name == "-q") {
            options.quiet = true;
        } else if (bool ok = true; ParseEncodingOption(args, name, inlineValue, hasInline, options, ok, error)) {
            if (!ok)
                return false;
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }

    if (fit)
        return CheckFitOptions(options, error);
    if (options.files.empty()) {
        error = correct ? "no input image given" : "no profile given";
        return false;
    }
    if (!options.plot.empty() && options.files.size() != 1) {
        error = "--plot draws one profile";
        return false;
    }
    if (correct && options.profile.empty()) {
        error = "no profile given (--profile FILE)";
        return false;
    }
    if (correct && options.output == "-" && options.files.size() > 1) {
        error = "only one input can be written to standard output";
        return false;
    }
    return true;
}

std::string HelpText(const std::string &topic) {
    const std::string correct = "usage: tintara correct --profile FILE [options] INPUT...\n"
                                "\n"
                                "Colour-corrects each INPUT (TIFF, PNG, JPEG or binary PNM, 8 or 16 bits\n"
                                "per sample; '-' reads a PNG, JPEG or PNM from standard input) with the\n"
                                "profile.\n"
                                "\n"
                                "  -p, --profile FILE     the profile (an INI file) to correct with\n"
                                "      --positive         the profile is for positive transparencies\n"
                                "      --reflective       the profile is for reflective originals (default)\n"
                                "  -o, --output PATH      the output file, or a directory for the outputs;\n"
                                "                         '-' writes to standard output. Default: beside\n"
                                "                         each input, as NAME-corrected.EXT\n"
                                "      --in-place         replace each input with its corrected image\n"
                                "      --format F         output format: tiff, png, pnm or jpeg (default:\n"
                                "                         from the output name, else the input's)\n"
                                "      --compression C    TIFF output compression: none, lzw, deflate or\n"
                                "                         zstd (default: the input's)\n"
                                "      --predictor P      TIFF predictor: none or horizontal (default: the\n"
                                "                         input's)\n"
                                "      --level N          deflate level (TIFF 0 to 12, PNG 0 to 9, default\n"
                                "                         6) or zstd level (1 to 22)\n"
                                "      --quality Q        JPEG quality, 1 to 100 (default 95)\n"
                                "      --icc FILE         embed this RGB ICC profile in the output (an\n"
                                "                         input's ICC profile is never carried over)\n"
                                "  -j, --threads N        correct, encode and decode on N worker threads\n"
                                "                         (default: all cores)\n"
                                "  -q, --quiet            no progress bar\n"
                                "      --trace            print the correction library's trace lines\n";
    const std::string info = "usage: tintara info [--trace] PROFILE...\n"
                             "       tintara info --plot FILE.png|FILE.svg PROFILE\n"
                             "\n"
                             "Prints what the correction engine makes of each profile: the number of\n"
                             "matrix entries N and terms T with the name of the model, the 3 x T\n"
                             "matrix, the three input polynomials, the control points of each tone\n"
                             "curve, and whether the profile is refused and why.\n"
                             "\n"
                             "  --plot FILE    also draw the profile: input and tone tables as curves,\n"
                             "                 the matrix, and a colour chart before and after it\n";
    // The profile tools.
    const std::string lint = "usage: tintara lint [--strict] [--format text|json] PROFILE...\n"
                             "\n"
                             "Reports the mistakes in each profile that the engine passes over in\n"
                             "silence, as FILE:LINE:COLUMN: error|warning: message, each with a hint.\n"
                             "Exits 1 when a profile has an error, 0 otherwise.\n"
                             "\n"
                             "      --strict       warnings fail too\n"
                             "      --format F     text (default) or json\n";
    const std::string icc = "usage: tintara icc [--positive] [--space S] [--clut N] [-o OUT.icc] PROFILE\n"
                            "       tintara icc --check OUT.icc [--space S] [--grid-step N] PROFILE\n"
                            "\n"
                            "Writes an ICC v4 input profile (scanner RGB to the XYZ D50 connection\n"
                            "space) that does what the profile does, followed by its colour space.\n"
                            "With --check, measures how far an ICC profile applied by Little CMS\n"
                            "lies from the engine.\n"
                            "\n"
                            "      --positive     the profile is for positive transparencies\n"
                            "      --space S      srgb, adobe-rgb or prophoto (default: the space the\n"
                            "                     profile records, else srgb)\n"
                            "      --clut N       grid points a side of the colour table (default 17)\n"
                            "  -o, --output FILE  the ICC profile to write ('-': standard output;\n"
                            "                     default: beside the profile, as NAME.icc)\n"
                            "      --check FILE   compare FILE with the engine instead of writing\n"
                            "      --grid-step N  --check: the 8-bit grid's step (default 1: every colour)\n";
    const std::string compare = "usage: tintara compare [--space S] [--worst N] A.ini B.ini\n"
                                "\n"
                                "How far apart two profiles correct the same colours: CIEDE2000 mean,\n"
                                "95th percentile and maximum, and the N colours that differ most.\n"
                                "\n"
                                "      --space S      the colour space of the corrected RGB (default:\n"
                                "                     the space each profile records, else srgb)\n"
                                "      --worst N      list the N most different colours (default 5)\n";
    const std::string fit = "usage: tintara fit [options] MEASUREMENTS...\n"
                            "       tintara fit --chart LAYOUT --reference REF [options] SCAN\n"
                            "\n"
                            "Fits a profile to measurements of a colour target: CGATS files (.ti3,\n"
                            "CGATS.17, IT8) holding device RGB and reference XYZ or Lab of each patch,\n"
                            "or the uncorrected scan of a chart. Reports CIEDE2000 through the\n"
                            "engine's 8-bit and 16-bit passes, cross-validated and on the training\n"
                            "patches, beside the plain least-squares fit.\n"
                            "\n"
                            "  -o, --output FILE      the profile to write (default: beside the first\n"
                            "                         input, as NAME.ini)\n"
                            "      --terms T|auto     the number of regression terms, or chosen by\n"
                            "                         5-fold cross-validation (default: auto)\n"
                            "      --folds K          folds of the cross-validation (default: 5)\n"
                            "      --space S          the corrected RGB's space: srgb, adobe-rgb or\n"
                            "                         prophoto (default: srgb)\n"
                            "      --depth D          optimise for the 8-bit pass, the 16-bit pass or\n"
                            "                         both (8, 16, both; default: both)\n"
                            "      --positive         the profile is for the positive engine\n"
                            "      --rgb-scale S      device RGB in the files is on 0..100 or 0..255\n"
                            "                         (default: guessed from each file)\n"
                            "      --report FILE      the report as JSON\n"
                            "      --plot FILE        a PNG of the patches in sRGB: reference | corrected\n"
                            "      --chart LAYOUT     measure a scan: colorchecker24, it8 or\n"
                            "                         grid:COLSxROWS\n"
                            "      --reference REF    the chart's reference file (with --chart)\n"
                            "      --corners LIST     x0,y0,x1,y1,x2,y2,x3,y3: the patch field's corners\n"
                            "                         (top left, top right, bottom right, bottom left;\n"
                            "                         default: the whole image)\n"
                            "      --save-measurements FILE  what was read from the scan, as .ti3\n"
                            "  -q, --quiet            no progress line\n";
    if (topic == "fit")
        return fit;
    if (topic == "lint")
        return lint;
    if (topic == "icc")
        return icc;
    if (topic == "compare")
        return compare;
    if (topic == "correct")
        return correct;
    if (topic == "info")
        return info;
    return "usage: tintara COMMAND [options]\n"
           "\n"
           "Colour correction of scanned images with a scanner profile.\n"
           "\n"
           "commands:\n"
           "  correct   correct image files with a profile\n"
           "  info      show what a profile holds\n"
           "  lint      check profiles for silent mistakes\n"
           "  icc       export a profile as an ICC profile, or check one\n"
           "  compare   how differently two profiles correct\n"
           "  fit       make a profile from measurements of a colour target\n"
           "  help CMD  the options of one command\n"
           "\n"
           "  -h, --help      this text\n"
           "  -V, --version   the program's version\n"
           "\n" +
           correct + "\n" + info + "\n" + lint + "\n" + icc + "\n" + compare + "\n" + fit;
}

} // namespace tintara::cli
