// The command line of the tintara program.
#ifndef TINTARA_TOOLS_COMMANDLINE_H
#define TINTARA_TOOLS_COMMANDLINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/ImageIO.h"

namespace tintara::cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1; // some file could not be corrected, or a profile refused
constexpr int kExitUsage = 2;   // the command line was wrong

enum class Command { Help, Version, Correct, Info, Lint, Icc, Compare, Fit, Verify };

struct Options {
    Command command = Command::Help;
    std::string helpTopic; // "tintara help correct"
    // correct
    std::string profile;
    bool positive = false;
    std::string output; // empty: beside each input
    bool formatGiven = false;
    imageio::ImageFormat format = imageio::ImageFormat::Tiff;
    imageio::Compression compression = imageio::Compression::Input;
    std::string icc;
    unsigned threads = 0; // correct, fit: 0: one per core
    bool inPlace = false;
    bool again = false;
    bool quiet = false;
    bool trace = false;
    // correct, info, icc, compare: apply a profile with errors anyway
    bool acceptProfileErrors = false;
    // correct: how the output is encoded
    imageio::Predictor predictor = imageio::Predictor::Input;
    int level = imageio::kDefaultLevel;
    int quality = imageio::kDefaultJpegQuality;
    // correct: images; info: profiles
    std::vector<std::string> files;

    // Profile tools: lint, icc, compare and info --plot. icc also takes
    // --positive and -o from above.
    std::string plot;          // info --plot FILE.png|FILE.svg
    bool strict = false;       // lint: warnings fail too
    bool json = false;         // lint --format json
    std::string space;         // icc, compare: the colour space of the corrected RGB
    std::string iccCheck;      // icc --check OUT.icc: measure instead of write
    unsigned clutPoints = 0;   // icc --clut N; 0: the default
    unsigned iccVersion = 4;   // icc --version 2|4
    unsigned gridStep = 1;     // icc --check: the 8-bit grid's step
    unsigned worst = 5;        // compare: how many of the most different colours to list
    // fit (also uses positive, output, threads, quiet and files: the
    // measurements, or the one scan with --chart)
    struct FitOptions {
        std::int32_t terms = 0; // 0: auto
        int folds = 5;          // of the cross-validation
        std::string space = "srgb";
        std::string depth = "both";
        int rgbScale = 0;       // 0: guessed from each file
        std::string report;     // --report FILE.json
        std::string plot;       // --plot FILE.png
        std::string chart;      // --chart LAYOUT
        std::string reference;  // --reference REF
        std::string corners;    // --corners x0,y0,...
        bool mirrored = false;  // --mirrored: the corners go round anticlockwise
        std::string diagnostic; // --diagnostic FILE.png: where the chart was measured
        std::string saveMeasurements;
        std::string patches;    // --patches FILE.csv|FILE.json
        bool force = false;     // --force: replace an existing profile, write one that fails the checks
    } fit;
    // verify (also uses space, files: the profile, then the measurements or
    // the scan, and fit's chart, reference, corners, rgbScale and patches)
    double maxMean = -1;            // --max-mean X; below 0: none
    std::string verifyDepth = "16"; // the pass --max-mean judges
};

// False with a message for a wrong command line.
bool ParseCommandLine(int argc, char **argv, Options &options, std::string &error);

// The text of --help, for the whole program or one command.
std::string HelpText(const std::string &topic);

} // namespace tintara::cli

#endif
