/*
 * Expands operands into a list of files, names an output for each, and corrects them one after
 * another, going on past those that fail. Listing and correcting share one naming rule: the
 * listing uses it to recognise outputs that a folder walk has picked up, the correcting to know
 * where to write. List order matters, because the first input to claim an output file keeps it and
 * later ones are turned away. What became of each file is gathered in a summary, which can be
 * given as JSON.
 */
#include "filecorrect/FileList.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "base/JsonText.h"
#include "base/Paths.h"
#include "imageio/AtomicOutput.h"
#include "imageio/FormatRegistry.h"

namespace tintara::filecorrect {

namespace fs = std::filesystem;

namespace {

// The file an output writes, whatever it is called: links followed, "." and
// ".." resolved, so that two names of one file (a link and the file it
// names, in place) are one output. The name itself where that fails.
std::string WrittenFile(const std::string &output) {
    std::error_code failed;
    // The weak form accepts a path whose last parts do not exist yet, as is usual for an output
    // still to be made.
    const fs::path resolved = fs::weakly_canonical(fs::path(output), failed);
    return failed ? output : resolved.string();
}

// Looks at the last part of the path only; that is enough for the walk, which never enters a
// hidden folder.
bool Hidden(const fs::path &path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

// The files below folder that a reader takes by their extension, in name order.
bool WalkFolder(const std::string &folder, std::vector<ListedFile> &files, std::string &error) {
    // Collected apart from files, so that a failed walk adds nothing and the sort below leaves
    // earlier operands in the order given.
    std::vector<ListedFile> found;
    std::error_code failure;
    fs::recursive_directory_iterator walk(folder, failure), end;
    // Each increment sets failure anew, so an entry whose type cannot be read is merely skipped,
    // while a failed step of the walk itself ends the loop and is reported below.
    for (; !failure && walk != end; walk.increment(failure)) {
        const fs::path path = walk->path();
        if (Hidden(path)) {
            // Must come before the increment, which is what would descend into the folder.
            if (walk->is_directory(failure))
                walk.disable_recursion_pending();
            continue;
        }
        imageio::ImageFormat format;
        if (!walk->is_regular_file(failure) || !imageio::FormatFromExtension(path.string(), format))
            continue;
        // The generic form separates with '/' on every platform, which CorrectFiles relies on to
        // spot a subfolder. Walking "scans" and meeting scans/roll1/a.tif gives "roll1/a.tif".
        found.push_back({path.string(), path.lexically_relative(folder).generic_string()});
    }
    if (failure) {
        error = folder + ": cannot be walked: " + failure.message();
        return false;
    }
    // Directory iteration has no specified order; sorting makes the list, and so which input
    // claims a shared output, repeatable.
    std::sort(found.begin(), found.end(),
              [](const ListedFile &a, const ListedFile &b) { return a.relative < b.relative; });
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

// Whether output exists and was modified after input.
bool NewerOutput(const std::string &input, const std::string &output) {
    std::error_code failure;
    const fs::file_time_type made = fs::last_write_time(output, failure);
    if (failure)
        return false;
    const fs::file_time_type source = fs::last_write_time(input, failure);
    // Equal times do not count as newer, and neither does an output that is absent or a time that
    // cannot be read: in doubt the file is corrected again.
    return !failure && made > source;
}

} // namespace

// The cases are tried in order, so a given output wins over inPlace. With neither, "scan.tif"
// becomes "scan-corrected.tif".
std::string OutputPath(const OutputNaming &naming, const ListedFile &file, std::size_t count) {
    const std::string &input = file.input;
    if (input == "-" && naming.output.empty())
        return "-";
    const auto formatExtension = [&](base::PathParts parts) {
        // Without a given format the input's extension stays; a format that has no row leaves the
        // name with no extension.
        if (naming.formatGiven)
            parts.extension = imageio::Row(naming.format) ? imageio::Row(naming.format)->outputExtension : "";
        return parts.stem + parts.extension;
    };
    if (!naming.output.empty()) {
        // A single file takes the output as its full name unless that is an existing folder. With
        // several files the output is taken as a folder, whether it exists or not.
        if (naming.output == "-" || (count == 1 && !base::IsDirectory(naming.output)))
            return naming.output;
        std::string folder = naming.output;
        if (folder.back() != '/' && folder.back() != '\\')
            folder += '/';
        // Using the relative path keeps the walked tree: "roll1/a.tif" into "out" gives
        // "out/roll1/a.tif".
        return folder + formatExtension(base::SplitExtension(input == "-" ? std::string("stdin") : file.relative));
    }
    if (naming.inPlace)
        return input;
    base::PathParts parts = base::SplitExtension(input);
    parts.stem += "-corrected";
    return formatExtension(parts);
}

bool ListFiles(const std::vector<std::string> &operands, bool recursive, const OutputNaming &naming,
               std::vector<ListedFile> &files, std::string &error) {
    std::vector<ListedFile> listed;
    std::vector<bool> walked; // found in a folder, not given
    for (const std::string &operand : operands) {
        if (operand == "-" || !base::IsDirectory(operand)) {
            listed.push_back({operand, operand == "-" ? operand : base::BaseName(operand)});
            walked.push_back(false);
            continue;
        }
        if (!recursive) {
            error = operand + ": is a folder";
            return false;
        }
        if (!WalkFolder(operand, listed, error))
            return false;
        // Keeps walked in step with listed, index by index: only the entries the walk has just
        // added are filled with true. One given file and then a folder of three gives false, true,
        // true, true.
        walked.resize(listed.size(), true);
    }
    // A walk meets the outputs of an earlier run beside their inputs: they
    // are outputs, not scans to correct again.
    std::set<std::string> outputs;
    // All outputs are gathered before any entry is dropped, because an output can be listed ahead
    // of its input: "a-corrected.tif" sorts before "a.tif".
    for (const ListedFile &file : listed)
        if (file.input != "-")
            outputs.insert(fs::path(OutputPath(naming, file, listed.size())).lexically_normal().string());
    files.clear();
    // A file given by name is kept even if it matches an output. When inputs are their own outputs
    // the test would drop everything walked, hence the exception for inPlace. The comparison is of
    // normalised names, without following links.
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (!walked[i] || naming.inPlace || !outputs.count(fs::path(listed[i].input).lexically_normal().string()))
            files.push_back(listed[i]);
    return true;
}

ListSummary CorrectFiles(FileCorrector &corrector, const std::vector<ListedFile> &files, const ListOptions &options,
                         const std::function<void(std::size_t, const ListedFile &, const std::string &)> &started,
                         const std::function<void(const FileResult &)> &finished) {
    ListSummary summary;
    std::map<std::string, std::string> written; // the file written -> the output named for it
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ListedFile &file = files[i];
        FileResult result;
        result.input = file.input;
        result.output = OutputPath(options.naming, file, files.size());
        if (started)
            started(i, file, result.output);
        // The earlier output name of the same file, if one was written.
        const std::string *earlier = nullptr;
        if (result.output != "-") {
            // On a duplicate, emplace leaves the first entry as it was, so at->second is still the
            // name used earlier. If b.tif links to a.tif, the second message says "(as a.tif)".
            // Standard output is exempt and may be named for several inputs.
            const auto [at, fresh] = written.emplace(WrittenFile(result.output), result.output);
            if (!fresh)
                earlier = &at->second;
        }
        if (earlier) {
            result.message = result.output + ": already written for an earlier input" +
                             (*earlier == result.output ? std::string() : " (as " + *earlier + ")") + "; " +
                             file.input + " skipped";
        } else if (options.skipExisting && file.input != "-" && result.output != "-" &&
                   NewerOutput(file.input, result.output)) {
            result.outcome = FileOutcome::PassedOver;
            result.message = result.output + ": exists and is newer than " + file.input;
        } else {
            // A walked file's subfolder, in an output folder that exists
            // (one that does not is every output's error alike).
            std::error_code ignored; // a folder that cannot be made is the output's own error
            if (file.relative.find('/') != std::string::npos && base::IsDirectory(options.naming.output))
                fs::create_directories(fs::path(result.output).parent_path(), ignored);
            // On false the outcome keeps its initial value; the tally below counts whatever is
            // neither Corrected nor PassedOver as failed.
            if (corrector.Correct(file.input, result.output, result.message, result.remedy))
                result.outcome = FileOutcome::Corrected;
        }
        (result.outcome == FileOutcome::Corrected    ? summary.corrected
         : result.outcome == FileOutcome::PassedOver ? summary.passedOver
                                                     : summary.failed) += 1;
        if (finished)
            finished(result);
        // Moved only after finished has read it; result holds nothing dependable from here on.
        summary.files.push_back(std::move(result));
    }
    return summary;
}

std::string ListSummaryJson(const ListSummary &summary) {
    std::string j = "{\"corrected\": " + std::to_string(summary.corrected) +
                    ", \"failed\": " + std::to_string(summary.failed) +
                    ", \"passed_over\": " + std::to_string(summary.passedOver) + ",\n \"files\": [";
    for (std::size_t i = 0; i < summary.files.size(); ++i) {
        const FileResult &file = summary.files[i];
        const char *outcome = file.outcome == FileOutcome::Corrected    ? "corrected"
                              : file.outcome == FileOutcome::PassedOver ? "passed over"
                                                         : "failed";
        // The separator goes before each entry but the first, so there is no trailing comma and an
        // empty list gives "[]". Paths and messages pass through JsonString for quoting, and an
        // empty message becomes null.
        j += std::string(i ? ",\n  " : "\n  ") + "{\"input\": " + base::JsonString(file.input) +
             ", \"output\": " + base::JsonString(file.output) + ", \"outcome\": " + base::JsonString(outcome) +
             ", \"message\": " + (file.message.empty() ? std::string("null") : base::JsonString(file.message)) + "}";
    }
    return j + "]}\n";
}

} // namespace tintara::filecorrect
