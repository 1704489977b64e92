// A whole-file corrector set up as every front end sets it up: the number
// of engines when none is asked for, the ICC profile outputs embed (the one
// given, else the one of the space the profile records), what it warns of,
// and the software named in the outputs. The program and the Python module
// both make theirs here, so the same request gives the same bytes.
#ifndef TINTARA_FILECORRECT_CORRECTORFACTORY_H
#define TINTARA_FILECORRECT_CORRECTORFACTORY_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngineFace.h"
#include "filecorrect/FileCorrector.h"

namespace tintara::filecorrect {

struct CorrectorRequest {
    ProfileBytes profile; // read once; checked by the caller
    unsigned threads = 0; // engines, one per worker; 0: base::DefaultThreads()
    // An ICC profile to embed instead of the recorded space's, and its name
    // for warnings; empty: the recorded space's.
    std::vector<std::uint8_t> icc;
    std::string iccName;
    // How outputs are written; iccProfile and software are filled in here.
    FileOptions options;
};

// The engines and the corrector that works on them, kept together.
class Corrector {
public:
    Corrector(std::vector<std::unique_ptr<Engine>> engines, FileOptions options);
    FileCorrector &Files() { return *m_files; }
    unsigned Threads() const { return static_cast<unsigned>(m_engines.size()); }
    // T of the profile the engines were activated on (all alike).
    std::int32_t Terms() const { return m_engines.front()->TermCount(); }

private:
    std::vector<std::unique_ptr<Engine>> m_engines;
    std::unique_ptr<FileCorrector> m_files;
};

// "tintara 1.0.0": the software outputs name.
std::string SoftwareText();

// "sha256:" and the hex digest of bytes: how outputs and batch manifests
// name the profile that was applied.
std::string ProfileChecksum(const std::string &bytes);

// Null with a message when the engines refuse the profile (and the reason
// as a value in refusal, when given); warnings gets what the caller should
// say (the engine's own warning on the profile, a
// scanner's ICC profile given to embed, an unknown recorded space).
std::unique_ptr<Corrector> MakeCorrector(CorrectorRequest request, std::vector<std::string> &warnings,
                                         std::string &error, Activation *refusal = nullptr);

} // namespace tintara::filecorrect

#endif
