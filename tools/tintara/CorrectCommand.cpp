// tintara correct: every input through the profile, each output written
// beside its target and put in place only when complete.
#include <cstdio>
#include <memory>
#include <set>
#include <unistd.h>

#include "Commands.h"
#include "ProfileGuard.h"
#include "filecorrect/CorrectorFactory.h"
#include "imageio/AtomicOutput.h"
#include "imageio/FormatRegistry.h"
#include "imageio/IccFile.h"
#include "imageio/ImageIO.h"

namespace tintara::cli {

namespace {

void Report(const std::string &message) { std::fprintf(stderr, "tintara: %s\n", message.c_str()); }

std::string BaseName(const std::string &path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Splits "dir/name.ext" into "dir/name" and ".ext".
void SplitExtension(const std::string &path, std::string &stem, std::string &extension) {
    std::size_t dot = path.find_last_of('.');
    std::size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) {
        stem = path;
        extension.clear();
        return;
    }
    stem = path.substr(0, dot);
    extension = path.substr(dot);
}

const char *ExtensionOf(imageio::ImageFormat format) { return imageio::Row(format).outputExtension; }

// The program's words for what would get past a refusal.
std::string Hint(imageio::Remedy remedy) {
    switch (remedy) {
    case imageio::Remedy::ReplaceInput:
        return "; give --in-place to replace it";
    case imageio::Remedy::StreamableFormat:
        return "; give --format " +
               imageio::Alternatives(imageio::FormatNames(
                   [](const imageio::FormatRow &row) { return row.writesStreams && row.lossless; }));
    case imageio::Remedy::LevelCodec: {
        std::vector<std::string> leveled;
        for (const imageio::CompressionChoice *choice : imageio::CompressionChoices())
            if (choice->levels.Any())
                leveled.push_back(choice->name);
        return "; give --compression " + imageio::Alternatives(leveled) + ", or no --level";
    }
    case imageio::Remedy::FreeSpace: // the message says it all
    case imageio::Remedy::None:
        break;
    }
    return "";
}

// Where the corrected image of input goes.
std::string OutputPath(const Options &options, const std::string &input) {
    if (input == "-" && options.output.empty())
        return "-";
    std::string stem, extension;
    if (!options.output.empty()) {
        if (options.output == "-" || (options.files.size() == 1 && !imageio::IsDirectory(options.output)))
            return options.output;
        std::string directory = options.output;
        if (directory.back() != '/' && directory.back() != '\\')
            directory += '/';
        SplitExtension(input == "-" ? std::string("stdin") : BaseName(input), stem, extension);
        if (options.formatGiven)
            extension = ExtensionOf(options.format);
        return directory + stem + extension;
    }
    if (options.inPlace)
        return input;
    SplitExtension(input, stem, extension);
    if (options.formatGiven)
        extension = ExtensionOf(options.format);
    return stem + "-corrected" + extension;
}

} // namespace

int RunCorrect(const Options &options) {
    // Image data on a terminal is noise to the reader and may set the
    // terminal's modes; whoever wants it there can still pipe through cat.
    for (const std::string &input : options.files)
        if (OutputPath(options, input) == "-" && isatty(STDOUT_FILENO)) {
            Report("refusing to write image data to a terminal; give -o FILE or redirect");
            return kExitUsage;
        }
    // Read once: the bytes checked are the bytes applied, even if the file
    // is replaced meanwhile. Checked once for all the inputs, so its
    // warnings are said once.
    filecorrect::CorrectorRequest request;
    request.profile = ReadProfileBytes(options.profile);
    if (!ProfileUsable(request.profile, options.acceptProfileErrors))
        return kExitFailure;
    std::string error;
    if (!options.icc.empty() && !imageio::ReadIccProfile(options.icc, request.icc, error)) {
        Report(error);
        return kExitFailure;
    }
    request.iccName = options.icc;
    request.threads = options.threads;
    filecorrect::FileOptions &fileOptions = request.options;
    fileOptions.formatGiven = options.formatGiven;
    fileOptions.format = options.format;
    fileOptions.compression = options.compression;
    fileOptions.predictor = options.predictor;
    fileOptions.level = options.level;
    fileOptions.quality = options.quality;
    fileOptions.inPlace = options.inPlace;
    fileOptions.quiet = options.quiet;
    std::vector<std::string> warnings;
    std::unique_ptr<filecorrect::Corrector> made = filecorrect::MakeCorrector(std::move(request), warnings, error);
    for (const std::string &warning : warnings)
        Report("warning: " + warning);
    if (!made) {
        Report(error);
        return kExitFailure;
    }
    filecorrect::FileCorrector &corrector = made->Files();

    int status = kExitOk;
    std::set<std::string> outputs;
    for (const std::string &input : options.files) {
        const std::string output = OutputPath(options, input);
        if (output != "-" && !outputs.insert(output).second) {
            Report(output + ": already written for an earlier input; " + input + " skipped");
            status = kExitFailure;
            continue;
        }
        imageio::Remedy remedy;
        if (!corrector.Correct(input, output, error, remedy)) {
            Report(error + Hint(remedy));
            status = kExitFailure;
        }
    }
    return status;
}

} // namespace tintara::cli
