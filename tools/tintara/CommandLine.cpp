#include "CommandLine.h"

#include <cerrno>
#include <cstdlib>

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

bool ParseFormat(const std::string &text, io::ImageFormat &format) {
    if (text == "tiff" || text == "tif")
        format = io::ImageFormat::Tiff;
    else if (text == "png")
        format = io::ImageFormat::Png;
    else if (text == "pnm" || text == "ppm")
        format = io::ImageFormat::Pnm;
    else if (text == "jpeg" || text == "jpg")
        format = io::ImageFormat::Jpeg;
    else
        return false;
    return true;
}

bool ParseCompression(const std::string &text, io::Compression &compression) {
    if (text == "none")
        compression = io::Compression::None;
    else if (text == "lzw")
        compression = io::Compression::Lzw;
    else if (text == "deflate" || text == "zip")
        compression = io::Compression::Deflate;
    else if (text == "zstd")
        compression = io::Compression::Zstd;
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
            options.predictor = io::Predictor::None;
        else if (value == "horizontal")
            options.predictor = io::Predictor::Horizontal;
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
    else {
        error = "unknown command '" + command + "'";
        return false;
    }
    const bool correct = options.command == Command::Correct;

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
            options.helpTopic = correct ? "correct" : "info";
            return true;
        } else if (name == "--trace") {
            options.trace = true;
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

    if (options.files.empty()) {
        error = correct ? "no input image given" : "no profile given";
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
                             "\n"
                             "Prints what the correction engine makes of each profile: the number of\n"
                             "matrix entries N and terms T with the name of the model, the 3 x T\n"
                             "matrix, the three input polynomials, the control points of each tone\n"
                             "curve, and whether the profile is refused and why.\n";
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
           "  help CMD  the options of one command\n"
           "\n"
           "  -h, --help      this text\n"
           "  -V, --version   the program's version\n"
           "\n" +
           correct + "\n" + info;
}

} // namespace tintara::cli
