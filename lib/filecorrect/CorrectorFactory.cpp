/*
 * Turns a request into a Corrector ready to work: engines are activated on the profile's bytes,
 * the ICC profile to embed is settled, and the software name and profile checksum go into the
 * options before the file corrector takes them. The Corrector owns the engines and lends them on
 * as raw pointers. A refused activation is the one case that returns null; what else is found
 * amiss here becomes a warning.
 */
#include "filecorrect/CorrectorFactory.h"

#include <nettle/sha2.h>

#include <cstdio>
#include <thread>

#include "base/Paths.h"
#include "base/ThreadPolicy.h"
#include "imageio/EmbeddedIcc.h"
#include "profile/info/ProfileInfo.h"

namespace tintara::filecorrect {

Corrector::Corrector(std::vector<std::unique_ptr<Engine>> engines, FileOptions options)
    : m_engines(std::move(engines)) {
    // The pointers are taken from m_engines, since the parameter is empty after the move. Moving
    // the vector leaves each engine at its address, and m_files, declared after m_engines, is
    // destroyed before the engines it points to.
    std::vector<const Engine *> workers;
    for (auto &engine : m_engines)
        workers.push_back(engine.get());
    m_files = std::make_unique<FileCorrector>(workers, std::move(options));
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
        // Two digits and the terminating zero. The padding in %02x keeps 10 as "0a", so the text
        // always has 7 + 64 characters.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

std::unique_ptr<Corrector> MakeCorrector(CorrectorRequest request, std::vector<std::string> &warnings,
                                         std::string &error, Activation *refusal) {
    // Stays valid to the end: the moves below take only the options and the ICC bytes out of
    // request.
    const std::string &name = request.profile.path;
    std::vector<std::unique_ptr<Engine>> engines;
    if (!ActivateEngines(request.profile, base::DefaultThreads(request.threads), engines, error, refusal))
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
        options.write.iccProfile = std::move(request.icc);
    } else {
        // The corrected RGB is in the space the profile was fitted for.
        std::string warning;
        // Replaces whatever iccProfile the caller's options held, with nothing when the profile
        // records no space.
        options.write.iccProfile = RecordedSpaceProfile(examined, name, warning);
        if (!warning.empty())
            warnings.push_back(warning);
    }
    options.write.software = SoftwareText();
    // What is recorded is what was applied: the bytes the engines were
    // activated on.
    options.record.profile = base::BaseName(name);
    options.record.checksum = ProfileChecksum(request.profile.bytes);
    options.record.software = options.write.software;
    return std::make_unique<Corrector>(std::move(engines), std::move(options));
}

} // namespace tintara::filecorrect
