#include "filecorrect/FileCorrector.h"

#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "base/Paths.h"
#include "colour/ColourSpace.h"
#include "colour/RecordedSpace.h"
#include "filecorrect/ProgressBar.h"
#include "imageio/AtomicOutput.h"
#include "imageio/FormatRegistry.h"
#include "imageio/InputFile.h"
#include "profile/info/ProfileInfo.h"

namespace tintara::filecorrect {

namespace {

// As many links in a row as Linux follows before it calls it a loop.
constexpr int kMostLinks = 40;

// The file a correction in place replaces: path itself, or, when path is a
// symbolic link, the file its chain of links ends at. That file is what is
// replaced (its temporary beside it, so the rename stays atomic and its
// permissions are its own) and the links stay links. False, saying why, for
// a chain that ends nowhere, goes round, or ends at what is not a file.
bool InPlaceTarget(const std::string &path, std::string &target, std::string &error) {
    namespace fs = std::filesystem;
    std::error_code failed;
    fs::path at(path);
    fs::file_status status = fs::symlink_status(at, failed);
    if (!fs::is_symlink(status)) {
        target = path; // not a link: the reader says what else is wrong
        return true;
    }
    for (int links = 0; fs::is_symlink(status); ++links) {
        if (links == kMostLinks) {
            error = path + ": a loop of links (or a chain of more than " + std::to_string(kMostLinks) + ")";
            return false;
        }
        const fs::path next = fs::read_symlink(at, failed);
        if (failed) {
            error = path + ": cannot read the link " + at.string() + ": " + failed.message();
            return false;
        }
        at = next.is_absolute() ? next : at.parent_path() / next;
        status = fs::symlink_status(at, failed);
    }
    if (!fs::exists(status)) {
        error = path + ": a link to " + at.string() + ", which does not exist";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = path + ": a link to " + at.string() + ", which is not a file";
        return false;
    }
    target = at.string();
    return true;
}

} // namespace


bool ActivateEngines(const std::string &profile, unsigned count, std::vector<std::unique_ptr<Engine>> &engines,
                     std::string &error) {
    return ActivateEngines(ReadProfileBytes(profile), count, engines, error);
}

bool ActivateEngines(const ProfileBytes &profile, unsigned count, std::vector<std::unique_ptr<Engine>> &engines,
                     std::string &error, Activation *refusal) {
    for (unsigned i = 0; i < count; ++i) {
        auto engine = std::make_unique<Engine>();
        const Activation activation = engine->Activate(profile);
        if (!activation.Accepted()) {
            error = profile.path + ": profile refused: " + RefusalText(activation);
            if (refusal)
                *refusal = activation;
            return false;
        }
        engines.push_back(std::move(engine));
    }
    return true;
}

std::vector<std::uint8_t> RecordedSpaceProfile(const std::string &profile, std::string &warning) {
    return RecordedSpaceProfile(info::ExamineProfile(profile), profile, warning);
}

std::vector<std::uint8_t> RecordedSpaceProfile(const info::ProfileInfo &examined, const std::string &profile,
                                               std::string &warning) {
    // The corrected RGB is in the space the profile was fitted for.
    const colour::RecordedSpace recorded = colour::ResolveRecordedSpace(examined.space);
    if (recorded.None())
        return {};
    if (recorded.Unknown()) {
        warning = profile + ": unknown colour space '" + recorded.text + "'; no ICC profile embedded";
        return {};
    }
    return colour::SpaceProfileBytes(recorded.space);
}

bool FileCorrector::Correct(const std::string &input, const std::string &output, std::string &error) {
    imageio::Remedy remedy;
    return Correct(input, output, error, remedy);
}

bool FileCorrector::Correct(const std::string &input, const std::string &output, std::string &error,
                            imageio::Remedy &remedy) {
    // Cleared first, so that a failure which suggests no remedy cannot return one left from the
    // caller's previous file.
    remedy = imageio::Remedy::None;
    // One guard for all of the file's work: whatever is thrown on any of its
    // threads becomes the file's error, and the output is left as it was.
    try {
        return CorrectUnguarded(input, output, error, remedy);
    } catch (const std::bad_alloc &) {
        // bad_alloc derives from std::exception, so it has to be caught before it to get its own
        // message.
        error = imageio::DisplayName(input) + ": out of memory correcting the image";
    } catch (const std::exception &failure) {
        error = imageio::DisplayName(input) + ": correction failed: " + failure.what();
    } catch (...) {
        error = imageio::DisplayName(input) + ": correction failed";
    }
    return false;
}

bool FileCorrector::CorrectUnguarded(const std::string &input, const std::string &output, std::string &error,
                                     imageio::Remedy &remedy) {
    if (!m_options.inPlace && imageio::SameFile(input, output)) {
        error = output + ": is the input itself";
        remedy = imageio::Remedy::ReplaceInput;
        return false;
    }
    // In place through a link: the file it names is corrected, the link kept.
    std::string replaced = output;
    if (m_options.inPlace && output != "-" && (output == input || imageio::SameFile(input, output)) &&
        !InPlaceTarget(output, replaced, error))
        return false;
    std::unique_ptr<imageio::ImageReader> reader = imageio::OpenImageReader(input, m_workers, error);
    if (!reader) {
        // A profile among the inputs is the likely mistake: say so rather
        // than list the image formats it is none of.
        if (input != "-" && IsProfileFile(input)) {
            error = imageio::DisplayName(input) + ": a profile, not a scan";
            remedy = imageio::Remedy::ProfileAsInput;
        }
        return false;
    }
    const imageio::ImageInfo &info = reader->Info();
    const bool namedInput = input != "-";
    // What the output carries of the input and records of this correction.
    // Metadata that does not read is said after the pixels, whose own
    // damage comes first.
    const bool carry = m_options.carryMetadata;
    const std::string source = namedInput && imageio::Row(info.format) && imageio::Row(info.format)->metadata.AnyBlock() ? input : std::string();
    imageio::PreparedMetadata prepared;
    std::string unread;
    if (carry && !imageio::PrepareMetadata(source, m_options.write.software, m_options.record, prepared, unread) &&
        prepared.xmpPacket.empty()) {
        error = unread;
        return false;
    }
    if (!prepared.earlier.empty() && !m_options.again) {
        const imageio::CorrectionRecord &last = prepared.earlier.back();
        error = input + ": already corrected (" + (last.software.empty() ? "" : "by " + last.software + " ") +
                "with " + (last.profile.empty() ? "a profile" : last.profile) +
                (last.checksum.empty() ? "" : ", " + last.checksum) + ")";
        remedy = imageio::Remedy::CorrectAgain;
        return false;
    }

    imageio::WriteOptions write = m_options.write;
    // The file's codec works on as many threads as correct it.
    write.threads = m_workers;
    write.xmpPacket = prepared.xmpPacket;
    const std::string outputName = output == "-" ? "standard output" : output;
    const imageio::FormatRow *asked = m_options.formatGiven ? imageio::Row(write.format) : nullptr;
    std::string why;
    if (m_options.formatGiven && !asked) {
        error = outputName + ": " + imageio::UnknownFormat(write.format);
        return false;
    }
    const imageio::FormatRow *row = imageio::OutputFormat(output, asked, info.format, why);
    if (!row) {
        error = outputName + ": " + why;
        return false;
    }
    write.format = row->format;
    if (output == "-" && !row->writesStreams) {
        error = std::string("standard output: ") + row->title + " cannot be written to a stream";
        remedy = imageio::Remedy::StreamableFormat;
        return false;
    }
    // Checked before the output is created, so that a refusal leaves nothing behind.
    if (!imageio::CheckWrite(info, write, why, remedy)) {
        error = outputName + ": " + why;
        return false;
    }

    imageio::AtomicOutput file;
    if (!file.Create(replaced, error))
        return false;
    std::unique_ptr<imageio::ImageWriter> writer =
        imageio::CreateImageWriter(file.File(), outputName, info, write, error);
    if (!writer)
        return false;
    // A write refused for lack of room is said as such, whatever words the
    // format's library had for it: it is the storage's failure, not the file's.
    const auto noRoom = [&] {
        const int cause = file.NoRoom();
        if (cause == 0)
            return false;
        error = outputName + ": write failed: " + std::strerror(cause);
        remedy = imageio::Remedy::FreeSpace;
        return true;
    };
    {
        const std::uint64_t pixels = std::uint64_t(info.width) * info.height;
        ProgressBar progress(ProgressBar::Wanted(m_options.quiet, pixels), base::BaseName(input), info.height);
        if (!m_pipeline.Run(imageio::DisplayName(input), *reader, *writer, progress, error)) {
            noRoom();
            return false;
        }
    }
    if (!writer->Finish(error)) {
        noRoom();
        return false;
    }
    writer.reset();
    if (!unread.empty()) {
        error = unread;
        return false;
    }
    // EXIF and IPTC beyond what the writer embeds: the finished file is
    // rewritten (a stream cannot be).
    if (carry && prepared.rewrite && row->metadata.AnyBlock() && !file.TemporaryPath().empty() &&
        (!file.Flush(error) || !imageio::CarryMetadata(source, file.TemporaryPath(), outputName, m_options.write.software,
                                                       prepared.xmpPacket, error))) {
        noRoom();
        return false;
    }
    if (!file.Commit(error)) {
        noRoom();
        return false;
    }
    return true;
}

} // namespace tintara::filecorrect
