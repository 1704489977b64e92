// Correcting whole image files: one profile activated on one engine per
// worker, and each file read, corrected in bands and written to a temporary
// file that replaces the output only when complete. Shared by every front
// end, so a file corrected from the command line, from Python or in a batch
// comes out byte for byte the same.
#ifndef TINTARA_FILECORRECT_FILECORRECTOR_H
#define TINTARA_FILECORRECT_FILECORRECTOR_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngineFace.h"
#include "filecorrect/BandPipeline.h"
#include "imageio/ImageIO.h"
#include "imageio/MetadataCarry.h"
#include "imageio/Remedy.h"
#include "profile/info/ProfileInfo.h"

namespace tintara::filecorrect {

struct FileOptions {
    // How each output is encoded. Its format counts only when formatGiven
    // (else the output's extension's, else the input's); its threads are
    // the corrector's own.
    imageio::WriteOptions write;
    bool formatGiven = false;
    imageio::CorrectionRecord record; // what this correction applies, recorded in the output
    bool inPlace = false;             // output may be the input itself
    bool again = false;               // an input that records a correction may be corrected once more
    // EXIF, XMP and IPTC carried over and the correction recorded; without
    // it, outputs hold what the writers embed (and inputs are not checked
    // for a record).
    bool carryMetadata = true;
    bool quiet = false;   // no progress bar
};

// Activates count engines on the profile at path, read once; all must
// accept it. The message of a refusal gives the engine's reason.
bool ActivateEngines(const std::string &profile, unsigned count, std::vector<std::unique_ptr<Engine>> &engines,
                     std::string &error);
// The same from bytes already read: every engine gets the same profile,
// whatever becomes of the file. refusal, when given, receives the reason as
// a value.
bool ActivateEngines(const ProfileBytes &profile, unsigned count, std::vector<std::unique_ptr<Engine>> &engines,
                     std::string &error, Activation *refusal = nullptr);


// The ICC profile of the colour space profile records ([Tintara] Space=),
// which outputs embed unless the caller gives one of its own; empty when it
// records none. An unknown name gives none and a warning.
std::vector<std::uint8_t> RecordedSpaceProfile(const std::string &profile, std::string &warning);
// The same of a profile already examined; path names it in the warning.
std::vector<std::uint8_t> RecordedSpaceProfile(const info::ProfileInfo &examined, const std::string &path,
                                               std::string &warning);

class FileCorrector {
public:
    // The engines must be activated and ready, and outlive the corrector.
    FileCorrector(const std::vector<const Engine *> &engines, FileOptions options)
        : m_pipeline(engines), m_options(std::move(options)),
          m_workers(static_cast<unsigned>(engines.size())) {}

    // Corrects input ("-": standard input) into output ("-": standard
    // output). False with a message naming the file; output is then left as
    // it was. Never throws: running out of memory, too, is the file's error.
    // An input that records a correction is refused unless options.again.
    // A named input's EXIF, XMP and IPTC come over, with the record of this
    // correction added to the XMP; to standard output, only the XMP (EXIF
    // and IPTC beyond what the writer embeds need the finished file
    // rewritten).
    bool Correct(const std::string &input, const std::string &output, std::string &error);
    // The same; remedy says what the caller could change when that would
    // help, for the front end to put in its own words.
    bool Correct(const std::string &input, const std::string &output, std::string &error,
                 imageio::Remedy &remedy);

private:
    bool CorrectUnguarded(const std::string &input, const std::string &output, std::string &error,
                          imageio::Remedy &remedy);

    BandPipeline m_pipeline;
    FileOptions m_options;
    unsigned m_workers;
};

} // namespace tintara::filecorrect

#endif
