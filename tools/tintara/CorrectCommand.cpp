// tintara correct: every input through the profile, each output written
// beside its target and put in place only when complete.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "CommandRow.h"
#include "ProfileGuard.h"
#include "SharedOptions.h"
#include "base/Paths.h"
#include "filecorrect/CorrectorFactory.h"
#include "filecorrect/FileList.h"
#include "imageio/AtomicOutput.h"
#include "imageio/FormatRegistry.h"
#include "imageio/EmbeddedIcc.h"
#include "imageio/ImageIO.h"

namespace tintara::cli {

namespace {

struct CorrectRequest : RequestBase {
    std::string profile;
    bool positive = false; // said for the record: both engines correct alike
    std::string output;    // empty: beside each input
    std::string icc;       // an RGB ICC profile to embed
    unsigned threads = 0;  // 0: the default
    bool acceptProfileErrors = false;
    bool recursive = false;    // folders among the inputs walked
    bool skipExisting = false; // outputs that exist and are newer left alone
    bool json = false;         // the summary as JSON on standard output
    filecorrect::FileOptions file; // how each output is written
    std::vector<std::string> inputs;
};

// Messages go to standard error because standard output may be carrying the corrected image or the
// JSON summary.
void Report(const std::string &message) { std::fprintf(stderr, "tintara: %s\n", message.c_str()); }

// The program's words for what would get past a refusal.
std::string Hint(imageio::Remedy remedy) {
    // Each text starts with "; " because RunCorrect appends it directly to the failure message. A
    // remedy without advice falls out of the switch and gives an empty string, which leaves the
    // message as it was.
    switch (remedy) {
    case imageio::Remedy::ReplaceInput:
        return "; give --in-place to replace it";
    case imageio::Remedy::CorrectAgain:
        return "; give --again to correct it once more";
    case imageio::Remedy::StreamableFormat:
        return "; give --format " +
               imageio::Alternatives(imageio::FormatNames(
                   [](const imageio::FormatRow &row) { return row.writesStreams && row.lossless; }));
    // The names are gathered from the registry's compression choices, keeping those with a level
    // range, so a codec added there with levels appears in this advice without a change here.
    case imageio::Remedy::LevelCodec: {
        std::vector<std::string> leveled;
        for (const imageio::CompressionChoice *choice : imageio::CompressionChoices())
            if (choice->levels.Any())
                leveled.push_back(choice->name);
        return "; give --compression " + imageio::Alternatives(leveled) + ", or no --level";
    }
    case imageio::Remedy::NoLevel:
        return "; give no --level";
    case imageio::Remedy::NoQuality:
        return "; give no --quality";
    case imageio::Remedy::NoCompression:
        return "; give no --compression";
    case imageio::Remedy::NoPredictor:
        return "; give no --predictor";
    case imageio::Remedy::ProfileAsInput:
        return "; give it with --profile, and the scans after it";
    case imageio::Remedy::FreeSpace: // the message says it all
    case imageio::Remedy::None:
        break;
    }
    return "";
}

// "3 corrected, 1 failed, 2 passed over".
std::string SummaryText(const filecorrect::ListSummary &summary) {
    return std::to_string(summary.corrected) + " corrected, " + std::to_string(summary.failed) + " failed, " +
           std::to_string(summary.passedOver) + " passed over";
}

int RunCorrect(const CorrectRequest &options) {
    // Runs in stages: the inputs are expanded to a list of files, the output names are checked,
    // the profile and the ICC file are read, the corrector is made, and only then are files
    // corrected. The usage refusals therefore come before any profile is read or output written.
    filecorrect::ListOptions list;
    list.naming.output = options.output;
    // The naming rules repeat some of the file options because output paths are worked out here,
    // before the corrector exists. Both sets come from the same request and must agree, or the
    // paths checked below would differ from those used.
    list.naming.inPlace = options.file.inPlace;
    list.naming.formatGiven = options.file.formatGiven;
    list.naming.format = options.file.write.format;
    list.skipExisting = options.skipExisting;
    std::vector<filecorrect::ListedFile> files;
    std::string error;
    if (!filecorrect::ListFiles(options.inputs, options.recursive, list.naming, files, error)) {
        // The same failure has two meanings. With -r the walk itself went wrong, which is a
        // failure at run time; without it the command line needs changing, so the advice to give
        // -r comes with the usage status.
        if (options.recursive) { // a folder that cannot be walked
            Report(error);
            return kExitFailure;
        }
        Report(error + "; give -r to correct the images in it");
        return kExitUsage;
    }
    // Listing can succeed and still find nothing, for example in a folder that holds no images.
    // That counts as a failure, so that a script does not take it for work done.
    if (files.empty()) {
        Report("no image found in " + imageio::Alternatives(options.inputs));
        return kExitFailure;
    }
    // Several inputs go into a folder; a name with an extension, or an
    // existing file, is meant as one output file.
    if (files.size() > 1 && !options.output.empty() && options.output != "-" && !base::IsDirectory(options.output) &&
        (!base::LowerExtension(options.output).empty() || imageio::PathExists(options.output))) {
        // Only a path that is not already a directory gets here, so an existing folder with a dot
        // in its name, such as "scans.old", is accepted. With three inputs "-o out.tif" is
        // refused, while "-o out" passes if nothing of that name exists.
        Report("-o " + options.output + ": one output file cannot take " + std::to_string(files.size()) +
               " inputs; give a folder with -o, or one input");
        return kExitUsage;
    }
    for (const filecorrect::ListedFile &file : files) {
        // The path is computed with the total number of files, just as the rules above depend on
        // whether there is one input or several. All files are looked at before the first is
        // corrected, so a refusal leaves no partial set of outputs.
        const std::string output = filecorrect::OutputPath(list.naming, file, files.size());
        // Image data on a terminal is noise to the reader and may set the
        // terminal's modes; whoever wants it there can still pipe through cat.
        if (output == "-" && isatty(STDOUT_FILENO)) {
            Report("refusing to write image data to a terminal; give -o FILE or redirect");
            return kExitUsage;
        }
        // Image bytes and the JSON summary would share one stream, and a reader could not separate
        // them.
        if (output == "-" && options.json) {
            Report("--json writes the summary to standard output, where the image would go; give -o FILE");
            return kExitUsage;
        }
    }
    // Read once: the bytes checked are the bytes applied, even if the file
    // is replaced meanwhile. Checked once for all the inputs, so its
    // warnings are said once.
    filecorrect::CorrectorRequest request;
    // From here on the request carries the profile's contents, not its path. ProfileUsable is
    // given these same bytes, and they move into the corrector below.
    request.profile = ReadProfileBytes(options.profile);
    if (!ProfileUsable(request.profile, options.acceptProfileErrors))
        return kExitFailure;
    // The ICC file is read only when one was named. Its path is kept beside the bytes as iccName,
    // and it is empty when nothing is to be embedded.
    if (!options.icc.empty() && !imageio::ReadEmbeddedIcc(options.icc, request.icc, error)) {
        Report(error);
        return kExitFailure;
    }
    request.iccName = options.icc;
    request.threads = options.threads;
    request.options = options.file;
    std::vector<std::string> warnings;
    // The request is moved from here and must not be used afterwards; whatever the later steps
    // need is taken from options instead.
    std::unique_ptr<filecorrect::Corrector> made = filecorrect::MakeCorrector(std::move(request), warnings, error);
    // Warnings are printed before the result is tested, so they are also seen when making the
    // corrector fails and may help to explain the error that follows.
    for (const std::string &warning : warnings)
        Report("warning: " + warning);
    if (!made) {
        Report(error);
        return kExitFailure;
    }

    // Interrupted among several inputs, the user learns what is left and
    // how to go on rather than starting over.
    if (files.size() > 1)
        imageio::RemoveTemporariesOnSignal(
            options.file.inPlace
                ? "tintara: interrupted; the inputs finished are corrected already (leave them out when "
                  "running again)\n"
                : "tintara: interrupted; the outputs finished are kept (run again with --skip-existing to go "
                  "on "
                  "from there)\n");
    // Progress across files: a line as each begins, when there are several.
    const bool progress = files.size() > 1 && !options.file.quiet;
    // Two callbacks carry the words: one runs as a file begins, the other takes its result. The
    // index counts from zero, so the first of three files is shown as "[1/3]". A failure is
    // reported even with --quiet, whereas a file passed over is named only when progress lines are
    // on.
    const filecorrect::ListSummary summary = filecorrect::CorrectFiles(
        made->Files(), files, list,
        [&](std::size_t index, const filecorrect::ListedFile &file, const std::string &) {
            if (progress)
                Report("[" + std::to_string(index + 1) + "/" + std::to_string(files.size()) + "] " + file.input);
        },
        [&](const filecorrect::FileResult &result) {
            if (result.outcome == filecorrect::FileOutcome::Failed)
                Report(result.message + Hint(result.remedy));
            else if (result.outcome == filecorrect::FileOutcome::PassedOver && progress)
                Report(result.message + "; passed over");
        });
    // The JSON goes to standard output and the line of counts below to standard error, so asking
    // for one does not disturb the other.
    if (options.json)
        std::fputs(filecorrect::ListSummaryJson(summary).c_str(), stdout);
    // A single input that was corrected or failed needs no counts. One that was passed over does:
    // progress is off for a single file, so without this line the run would end without saying why
    // nothing was written.
    if (files.size() > 1 || summary.passedOver > 0)
        Report(SummaryText(summary));
    // Files passed over do not count as failures, so a second run with --skip-existing over
    // finished outputs still ends with success.
    return summary.failed > 0 ? kExitFailure : kExitOk;
}

std::string OutputFormatNames() { return imageio::Alternatives(imageio::FormatNames()); }
std::string CompressionNameList() { return imageio::Alternatives(imageio::CompressionNames()); }
// The formats whose writers choose among compressions: "TIFF".
std::string CompressedTitles() {
    return imageio::Alternatives(
        imageio::FormatNames([](const imageio::FormatRow &row) { return !row.compressions.empty(); }, true));
}

// "deflate 0 to 12, zstd 1 to 22, PNG 0 to 9": every level a writer takes.
std::string LevelRanges(long &low, long &high) {
    // Besides the text, the function returns through low and high the span that covers all the
    // ranges. With deflate 0 to 12 and zstd 1 to 22 the span is 0 to 22. If no writer takes
    // levels, the text is empty and both stay 0.
    std::string text;
    low = 0;
    high = 0;
    bool first = true;
    auto add = [&](const std::string &what, const imageio::LevelRange &range) {
        text += (first ? "" : ", ") + what + " " + std::to_string(range.low) + " to " + std::to_string(range.high);
        // The first range sets the bounds outright. Taking the minimum against the initial 0 would
        // report 0 as the lowest level even if the only range were 1 to 22.
        low = first ? range.low : std::min<long>(low, range.low);
        high = first ? range.high : std::max<long>(high, range.high);
        first = false;
    };
    for (const imageio::FormatRow *row : imageio::OutputChoices()) {
        // A format can have levels in two places: on each of its compressions, listed under the
        // codec's name, or on the format itself, listed under its title.
        for (const imageio::CompressionChoice &choice : row->compressions)
            if (choice.levels.Any())
                add(choice.name, choice.levels);
        if (row->levels.Any())
            add(row->title, row->levels);
    }
    return text;
}

using FileRow = OptionRow<filecorrect::FileOptions>;

FileRow FormatOption() {
    // The names in the help and in the error below come from the same registry query, so the two
    // cannot list different formats.
    return {{{"--format"}, "F",
             Wrapped("output format: " + OutputFormatNames() + " (default: from the output name, else the input's)",
                     kHelpWidth)},
            [](filecorrect::FileOptions &file, const std::string &text, std::string &error) {
                const imageio::FormatRow *row = imageio::FindFormat(text);
                if (!row) {
                    error = "unknown format '" + text + "' (" + OutputFormatNames() + ")";
                    return false;
                }
                file.write.format = row->format;
                // Records that the user chose the format. Without the flag a default value in
                // write.format could not be told from a choice, and the format is then to come
                // from the output name or the input.
                file.formatGiven = true;
                return true;
            }};
}

FileRow CompressionOption() {
    return {{{"--compression"}, "C",
             Wrapped(CompressedTitles() + " output compression: " + CompressionNameList() + " (default: the input's)",
                     kHelpWidth)},
            [](filecorrect::FileOptions &file, const std::string &text, std::string &error) {
                // On success the word is stored straight into the write options; otherwise the
                // message repeats the list of names shown in the help.
                if (imageio::CompressionFromWord(text, file.write.compression))
                    return true;
                error = "unknown compression '" + text + "' (" + CompressionNameList() + ")";
                return false;
            }};
}

FileRow PredictorOption() {
    // The words are matched exactly, so "None" or an empty text is refused. When the option is not
    // given this handler does not run, and the predictor keeps the value it had in FileOptions.
    return {{{"--predictor"}, "P", "TIFF predictor: none or horizontal (default: the\ninput's)"},
            [](filecorrect::FileOptions &file, const std::string &text, std::string &error) {
                if (text == "none")
                    file.write.predictor = imageio::Predictor::None;
                else if (text == "horizontal")
                    file.write.predictor = imageio::Predictor::Horizontal;
                else {
                    error = "unknown predictor '" + text + "' (none or horizontal)";
                    return false;
                }
                return true;
            }};
}

FileRow LevelOption() {
    long low = 0, high = 0;
    const std::string ranges = LevelRanges(low, high);
    // The handler copies ranges, low and high because it runs long after this function has
    // returned; capturing them by reference would leave it reading dead variables.
    return {{{"--level"}, "N", Wrapped("compression level: " + ranges + " (default: the codec's)", kHelpWidth)},
            [=](filecorrect::FileOptions &file, const std::string &text, std::string &error) {
                // Accepts the span over all codecs, since --compression may come later on the
                // command line. Level 15 passes here although deflate ends at 12; this handler
                // does not ask whether the level suits the codec.
                if (ParseWhole(text, low, high, file.write.level))
                    return true;
                error = "--level needs a whole number (" + ranges + ")";
                return false;
            }};
}

FileRow QualityOption() {
    // Filled from the registry's rows that have a quality range, whose titles are joined for the
    // help text. The handler captures the range by value, as it outlives this function.
    imageio::LevelRange quality;
    std::string titles;
    for (const imageio::FormatRow *row : imageio::OutputChoices())
        if (row->quality.Any()) {
            quality = row->quality;
            titles += (titles.empty() ? "" : ", ") + std::string(row->title);
        }
    const std::string range = std::to_string(quality.low) + " to " + std::to_string(quality.high);
    return {{{"--quality"}, "Q",
             Wrapped(titles + " quality, " + range + " (default " + std::to_string(imageio::kDefaultJpegQuality) + ")",
                     kHelpWidth)},
            [=](filecorrect::FileOptions &file, const std::string &text, std::string &error) {
                if (ParseWhole(text, quality.low, quality.high, file.write.quality))
                    return true;
                error = "--quality needs a whole number from " + std::to_string(quality.low) + " to " +
                        std::to_string(quality.high);
                return false;
            }};
}

std::string CorrectDescription() {
    // The predicate accepts every row, so this names all formats the registry lists; the second
    // list keeps those that can be read from a stream.
    const std::string all = imageio::Alternatives(imageio::FormatNames([](const imageio::FormatRow &) { return true; }, true));
    const std::string streams =
        imageio::Alternatives(imageio::FormatNames([](const imageio::FormatRow &row) { return row.readsStreams; }, true));
    // Wrapped here because the list of formats has no fixed length, unlike the descriptions
    // written by hand. The final newline matches those, and the manual page drops it again through
    // Joined.
    return Wrapped("Colour-corrects each INPUT (" + all + ", 8 or 16 bits per sample; '-' reads a " + streams +
                       " from standard input) with the profile.",
                   72) +
           "\n";
}

bool CheckCorrect(CorrectRequest &request, std::vector<std::string> operands, std::string &error) {
    // The operands are moved in before the checks, so the request holds them whatever the outcome.
    // The missing input is tested before the missing profile: a bare "tintara correct" is told
    // about the input first.
    request.inputs = std::move(operands);
    if (request.inputs.empty()) {
        error = "no input image given";
        return false;
    }
    if (request.profile.empty()) {
        error = "no profile given (--profile FILE)";
        return false;
    }
    if (request.output == "-" && request.inputs.size() > 1) {
        error = "only one input can be written to standard output";
        return false;
    }
    return true;
}

} // namespace

const CommandRow &CorrectCommand() {
    using R = CorrectRequest;
    using F = filecorrect::FileOptions;
    // Built once, on the first call, and then kept, so the registry is asked for its names and
    // ranges a single time and the returned reference stays valid. Options that set FileOptions
    // fields are bound to the request's file member through On. The order of this list is also the
    // order in the manual page and the completions, which walk the row from front to back.
    // --positive and its reflective counterpart share one field.
    static const CommandRow row = MakeCommandRow<R>({
        "correct",
        "correct image files with a profile",
        "usage: tintara correct --profile FILE [options] INPUT...\n"
        "       tintara correct --profile FILE -r [options] FOLDER...\n",
        CorrectDescription(),
        {
            Text({"-p", "--profile"}, "FILE", "the profile (an INI file) to correct with", &R::profile),
            On(&R::positive, PositiveOption()),
            On(&R::positive, ReflectiveOption()),
            Text({"-o", "--output"}, "PATH",
                 "the output file, or a directory for the outputs;\n'-' writes to standard output. Default: beside\n"
                 "each input, as NAME-corrected.EXT",
                 &R::output),
            On(&R::file, Flag({"--in-place"}, "replace each input with its corrected image", &F::inPlace)),
            On(&R::file, Flag({"--again"}, "correct an input that records a correction already", &F::again)),
            Flag({"-r", "--recursive"}, "correct the images in each folder given, and in\nits folders (an output folder keeps their tree)",
                 &R::recursive),
            Flag({"--skip-existing"}, "pass over an input whose output exists and is\nnewer", &R::skipExisting),
            On(&R::file, FormatOption()),
            On(&R::file, CompressionOption()),
            On(&R::file, PredictorOption()),
            On(&R::file, LevelOption()),
            On(&R::file, QualityOption()),
            Text({"--icc"}, "FILE",
                 "embed this RGB ICC profile in the output (an\ninput's ICC profile is never carried over)", &R::icc),
            On(&R::threads, ThreadsOption("correct, encode and decode on N worker threads\n(default: all cores)")),
            On(&R::file, Flag({"-q", "--quiet"}, "no progress bar, no line as each file begins", &F::quiet)),
            On(&R::json, JsonOption("print the summary (counts and each file's outcome)\nas one JSON document (see docs/tintara.md)")),
            On(&R::acceptProfileErrors, AcceptProfileErrorsOption()),
            TraceOption<R>(),
        },
        CheckCorrect,
        RunCorrect,
    });
    return row;
}

} // namespace tintara::cli
