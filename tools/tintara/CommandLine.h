// The command line of the tintara program.
#ifndef TINTARA_TOOLS_COMMANDLINE_H
#define TINTARA_TOOLS_COMMANDLINE_H

#include <string>
#include <vector>

#include "imageio/ImageIO.h"

namespace tintara::cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1; // some file could not be corrected, or a profile refused
constexpr int kExitUsage = 2;   // the command line was wrong

enum class Command { Help, Version, Correct, Info };

struct Options {
    Command command = Command::Help;
    std::string helpTopic; // "tintara help correct"
    // correct
    std::string profile;
    bool positive = false;
    std::string output; // empty: beside each input
    bool formatGiven = false;
    io::ImageFormat format = io::ImageFormat::Tiff;
    io::Compression compression = io::Compression::Input;
    std::string icc;
    unsigned threads = 0; // 0: one per core
    bool inPlace = false;
    bool quiet = false;
    bool trace = false;
    // correct: how the output is encoded
    io::Predictor predictor = io::Predictor::Input;
    int level = io::kDefaultLevel;
    int quality = io::kDefaultJpegQuality;
    // correct: images; info: profiles
    std::vector<std::string> files;
};

// False with a message for a wrong command line.
bool ParseCommandLine(int argc, char **argv, Options &options, std::string &error);

// The text of --help, for the whole program or one command.
std::string HelpText(const std::string &topic);

} // namespace tintara::cli

#endif
