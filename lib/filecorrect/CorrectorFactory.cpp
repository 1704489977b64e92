#include "filecorrect/CorrectorFactory.h"

#include <nettle/sha2.h>

#include <cstdio>
#include <thread>

#include "imageio/IccFile.h"
#include "profile/info/ProfileInfo.h"

namespace tintara::filecorrect {

Corrector::Corrector(std::vector<std::unique_ptr<CTintaraEngine>> engines, FileOptions options)
    : m_engines(std::move(engines)) {
    std::vector<CTintaraEngine *> workers;
    for (auto &engine : m_engines)
        workers.push_back(engine.get());
    m_files = std::make_unique<FileCorrector>(workers, std::move(options));
}

unsigned DefaultThreads(unsigned requested) {
    if (requested != 0)
        return requested;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores != 0 ? cores : 1;
}

std::string SoftwareText() { return "tintara " TINTARA_VERSION; }

std::string ProfileChecksum(const std::string &bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t *>(bytes.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    std::string text = "sha256:";
    for (std::uint8_t byte : digest) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

std::unique_ptr<Corrector> MakeCorrector(CorrectorRequest request, std::vector<std::string> &warnings,
                                         std::string &error) {
    const std::string &name = request.profile.path;
    std::vector<std::unique_ptr<CTintaraEngine>> engines;
    if (!ActivateEngines(request.profile, DefaultThreads(request.threads), engines, error))
        return nullptr;
    const info::ProfileInfo examined = info::ExamineProfile(request.profile);
    if (!examined.reason.empty())
        warnings.push_back(name + ": " + examined.reason);
    FileOptions options = std::move(request.options);
    if (!request.icc.empty()) {
        // Some workflows want the scanner's profile carried along, so it is
        // embedded; but it rarely is what the corrected pixels are in.
        if (imageio::IsInputDeviceProfile(request.icc))
            warnings.push_back(request.iccName + ": an input device (scanner) ICC profile: it describes the " +
                               "scanner's RGB, not the colour space of the corrected output; embedded as given");
        options.iccProfile = std::move(request.icc);
    } else {
        // The corrected RGB is in the space the profile was fitted for.
        std::string warning;
        options.iccProfile = RecordedSpaceProfile(examined, name, warning);
        if (!warning.empty())
            warnings.push_back(warning);
    }
    options.software = SoftwareText();
    // What is recorded is what was applied: the bytes the engines were
    // activated on.
    const std::size_t slash = name.find_last_of("/\\");
    options.record.profile = slash == std::string::npos ? name : name.substr(slash + 1);
    options.record.checksum = ProfileChecksum(request.profile.bytes);
    options.record.software = options.software;
    return std::make_unique<Corrector>(std::move(engines), std::move(options));
}

} // namespace tintara::filecorrect
