// tintara correct: every input through the profile, each output written
// beside its target and put in place only when complete.
#include <cstdio>
#include <memory>
#include <set>
#include <thread>

#include "AtomicOutput.h"
#include "BandPipeline.h"
#include "Commands.h"
#include "IccFile.h"
#include "ImageIO.h"
#include "InputFile.h"
#include "ProfileInfo.h"
#include "ProgressBar.h"
#include "engine/TintaraEngine.h"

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

const char *ExtensionOf(io::ImageFormat format) {
    switch (format) {
    case io::ImageFormat::Tiff:
        return ".tif";
    case io::ImageFormat::Png:
        return ".png";
    case io::ImageFormat::Pnm:
        return ".ppm";
    }
    return "";
}

// Where the corrected image of input goes.
std::string OutputPath(const Options &options, const std::string &input) {
    if (input == "-" && options.output.empty())
        return "-";
    std::string stem, extension;
    if (!options.output.empty()) {
        if (options.output == "-" || (options.files.size() == 1 && !IsDirectory(options.output)))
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

class Corrector {
public:
    Corrector(const Options &options, std::vector<CTintaraEngine *> engines, std::vector<std::uint8_t> icc)
        : m_options(options), m_pipeline(engines), m_icc(std::move(icc)) {}

    bool Correct(const std::string &input, const std::string &output, std::string &error);

private:
    const Options &m_options;
    BandPipeline m_pipeline;
    std::vector<std::uint8_t> m_icc;
};

bool Corrector::Correct(const std::string &input, const std::string &output, std::string &error) {
    if (!m_options.inPlace && SameFile(input, output)) {
        error = output + ": is the input itself; give --in-place to replace it";
        return false;
    }
    std::unique_ptr<io::ImageReader> reader = io::OpenImageReader(input, error);
    if (!reader)
        return false;
    const io::ImageInfo &info = reader->Info();

    io::WriteOptions write;
    write.compression = m_options.compression;
    write.iccProfile = m_icc;
    write.software = VersionText();
    if (m_options.formatGiven)
        write.format = m_options.format;
    else if (output == "-" || !io::FormatFromExtension(output, write.format))
        write.format = info.format;
    const std::string outputName = output == "-" ? "standard output" : output;
    if (output == "-" && write.format == io::ImageFormat::Tiff) {
        error = "standard output: TIFF cannot be written to a stream; give --format png or pnm";
        return false;
    }
    std::string why;
    if (!io::CanWrite(write.format, info, why)) {
        error = outputName + ": " + why;
        return false;
    }

    AtomicOutput file;
    if (!file.Create(output, error))
        return false;
    std::unique_ptr<io::ImageWriter> writer =
        io::CreateImageWriter(file.File(), outputName, info, write, error);
    if (!writer)
        return false;
    {
        const std::uint64_t pixels = std::uint64_t(info.width) * info.height;
        ProgressBar progress(ProgressBar::Wanted(m_options.quiet, pixels), BaseName(input), info.height);
        if (!m_pipeline.Run(*reader, *writer, progress, error))
            return false;
    }
    if (!writer->Finish(error))
        return false;
    writer.reset();
    return file.Commit(error);
}

// Activates one engine per worker; all must accept the profile.
bool ActivateEngines(const std::string &profile, unsigned count,
                     std::vector<std::unique_ptr<CTintaraEngine>> &engines, std::string &error) {
    for (unsigned i = 0; i < count; ++i) {
        auto engine = std::make_unique<CTintaraEngine>();
        engine->SetTintaraFileName(profile.c_str());
        if (!engine->m_bReady) {
            ProfileInfo info = ExamineProfile(profile);
            error = profile +
                    ": profile refused: " + (info.refused ? info.reason : "the engine does not accept it");
            return false;
        }
        engines.push_back(std::move(engine));
    }
    return true;
}

} // namespace

int RunCorrect(const Options &options) {
    unsigned threads = options.threads;
    if (threads == 0)
        threads = std::thread::hardware_concurrency();
    if (threads == 0)
        threads = 1;

    std::vector<std::uint8_t> icc;
    std::string error;
    if (!options.icc.empty() && !ReadIccProfile(options.icc, icc, error)) {
        Report(error);
        return kExitFailure;
    }
    std::vector<std::unique_ptr<CTintaraEngine>> engines;
    if (!ActivateEngines(options.profile, threads, engines, error)) {
        Report(error);
        return kExitFailure;
    }
    ProfileInfo profile = ExamineProfile(options.profile);
    if (!profile.reason.empty())
        Report("warning: " + options.profile + ": " + profile.reason);

    std::vector<CTintaraEngine *> workers;
    for (auto &engine : engines)
        workers.push_back(engine.get());
    Corrector corrector(options, workers, std::move(icc));

    int status = kExitOk;
    std::set<std::string> outputs;
    for (const std::string &input : options.files) {
        const std::string output = OutputPath(options, input);
        if (output != "-" && !outputs.insert(output).second) {
            Report(output + ": already written for an earlier input; " + input + " skipped");
            status = kExitFailure;
            continue;
        }
        if (!corrector.Correct(input, output, error)) {
            Report(error);
            status = kExitFailure;
        }
    }
    return status;
}

} // namespace tintara::cli
