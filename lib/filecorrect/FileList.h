// Correcting a list of files, as `tintara correct` does for its inputs: the
// inputs listed (folders walked when asked), each one's output named, the
// outputs that exist and are newer than their input passed over when
// asked, and each file's outcome counted, so that a folder of scans needs
// nothing but the program. The front end words the progress and the
// summary; everything else is here.
#ifndef TINTARA_FILECORRECT_FILELIST_H
#define TINTARA_FILECORRECT_FILELIST_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "filecorrect/FileCorrector.h"
#include "imageio/Remedy.h"

namespace tintara::filecorrect {

// How outputs are named.
struct OutputNaming {
    std::string output;       // empty: beside each input as NAME-corrected.EXT; a file, "-", or a folder
    bool inPlace = false;     // without output: each input replaced
    bool formatGiven = false; // the extension is then the format's
    imageio::ImageFormat format = imageio::ImageFormat::Tiff;
};

// One file to correct: where it is, and its path below the folder it was
// found in (its base name when given by itself), which an output folder
// keeps.
struct ListedFile {
    std::string input;
    std::string relative;
};

// The files of operands, in order: a file as it is ("-" for standard
// input); a folder, with recursive, walked for the files whose extension
// names a format the library reads, in name order, leaving out hidden names
// (such as a temporary output) and the files that are another listed
// file's output (named by naming). False with a message for a folder
// without recursive.
bool ListFiles(const std::vector<std::string> &operands, bool recursive, const OutputNaming &naming,
               std::vector<ListedFile> &files, std::string &error);

// Where the corrected image of file goes, out of count files in all: output
// itself for one file (unless it is a folder), else output/RELATIVE.
std::string OutputPath(const OutputNaming &naming, const ListedFile &file, std::size_t count);

enum class FileOutcome { Corrected, Failed, PassedOver };

struct FileResult {
    std::string input, output;
    FileOutcome outcome = FileOutcome::Failed;
    std::string message; // why it failed or was passed over
    imageio::Remedy remedy = imageio::Remedy::None;
};

struct ListSummary {
    std::size_t corrected = 0, failed = 0, passedOver = 0;
    std::vector<FileResult> files; // in the order corrected
};

struct ListOptions {
    OutputNaming naming;
    // Pass over a file whose output exists and was modified after it.
    bool skipExisting = false;
};

// Corrects each file with corrector. started(index, file, output) is called
// before each file (for progress); finished(result) after each. Two files
// that would write the same output: the later one fails. Folders an output
// folder needs for a walked file's subfolder are made.
ListSummary CorrectFiles(FileCorrector &corrector, const std::vector<ListedFile> &files, const ListOptions &options,
                         const std::function<void(std::size_t, const ListedFile &, const std::string &)> &started,
                         const std::function<void(const FileResult &)> &finished);

// The summary as one JSON document: corrected, failed and passed_over (the
// counts) and files ([{"input", "output", "outcome": "corrected", "failed"
// or "passed over", "message": why, or null}, ...]).
std::string ListSummaryJson(const ListSummary &summary);

} // namespace tintara::filecorrect

#endif
