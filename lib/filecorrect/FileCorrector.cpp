#include "filecorrect/FileCorrector.h"

#include <cstring>
#include <new>

#include "colour/ColourSpace.h"
#include "engine/RecordedSpace.h"
#include "filecorrect/ProgressBar.h"
#include "imageio/AtomicOutput.h"
#include "imageio/FormatRegistry.h"
#include "imageio/InputFile.h"
#include "profile/info/ProfileInfo.h"

namespace tintara::filecorrect {

namespace {

std::string BaseName(const std::string &path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool ActivateEngines(const std::string &profile, unsigned count,
                     std::vector<std::unique_ptr<CTintaraEngine>> &engines, std::string &error) {
    for (unsigned i = 0; i < count; ++i) {
        auto engine = std::make_unique<CTintaraEngine>();
        engine->SetTintaraFileName(profile.c_str());
        if (!engine->IsReady()) {
            info::ProfileInfo info = info::ExamineProfile(profile);
            error = profile +
                    ": profile refused: " + (info.refused ? info.reason : "the engine does not accept it");
            return false;
        }
        engines.push_back(std::move(engine));
    }
    return true;
}

bool ActivateEngines(const ProfileBytes &profile, unsigned count,
                     std::vector<std::unique_ptr<CTintaraEngine>> &engines, std::string &error) {
    for (unsigned i = 0; i < count; ++i) {
        auto engine = std::make_unique<CTintaraEngine>();
        // Bytes that were never read are a file that does not open, not an
        // empty profile.
        if (!profile.opened || engine->Activate(profile.Source()).result != CTintaraEngine::LoadResult::kLoaded) {
            info::ProfileInfo info = info::ExamineProfile(profile);
            error = profile.path +
                    ": profile refused: " + (info.refused ? info.reason : "the engine does not accept it");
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
    const std::string &recorded = examined.space;
    colour::Space space;
    if (recorded.empty())
        return {};
    if (!colour::ParseSpace(recorded, space)) {
        warning = profile + ": unknown colour space '" + recorded + "'; no ICC profile embedded";
        return {};
    }
    return colour::SpaceProfileBytes(space);
}

bool FileCorrector::Correct(const std::string &input, const std::string &output, std::string &error) {
    imageio::Remedy remedy;
    return Correct(input, output, error, remedy);
}

bool FileCorrector::Correct(const std::string &input, const std::string &output, std::string &error,
                            imageio::Remedy &remedy) {
    remedy = imageio::Remedy::None;
    // One guard for all of the file's work: whatever is thrown on any of its
    // threads becomes the file's error, and the output is left as it was.
    try {
        return CorrectUnguarded(input, output, error, remedy);
    } catch (const std::bad_alloc &) {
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
    std::unique_ptr<imageio::ImageReader> reader = imageio::OpenImageReader(input, m_workers, error);
    if (!reader)
        return false;
    const imageio::ImageInfo &info = reader->Info();

    imageio::WriteOptions write;
    write.compression = m_options.compression;
    write.predictor = m_options.predictor;
    write.level = m_options.level;
    write.quality = m_options.quality;
    // The file's codec works on as many threads as correct it.
    write.threads = m_workers;
    write.iccProfile = m_options.iccProfile;
    write.software = m_options.software;
    if (m_options.formatGiven)
        write.format = m_options.format;
    else if (output == "-" || !imageio::FormatFromExtension(output, write.format))
        write.format = info.format;
    const std::string outputName = output == "-" ? "standard output" : output;
    const imageio::FormatRow &row = imageio::Row(write.format);
    if (output == "-" && !row.writesStreams) {
        error = std::string("standard output: ") + row.title + " cannot be written to a stream";
        remedy = imageio::Remedy::StreamableFormat;
        return false;
    }
    // Checked before the output is created, so that a refusal leaves nothing behind.
    std::string why;
    if (!imageio::CheckWrite(info, write, why, remedy)) {
        error = outputName + ": " + why;
        return false;
    }

    imageio::AtomicOutput file;
    if (!file.Create(output, error))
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
        ProgressBar progress(ProgressBar::Wanted(m_options.quiet, pixels), BaseName(input), info.height);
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
    if (!file.Commit(error)) {
        noRoom();
        return false;
    }
    return true;
}

} // namespace tintara::filecorrect
