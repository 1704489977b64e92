// Checks a profile for the mistakes the engine passes over in silence: what
// it refuses, what ruins a scan (errors) and what is probably not what was
// meant (warnings). Values are read through the engine's own reader and
// loader rules; positions come from ProfileScan.
#ifndef TINTARA_PROFILE_LINT_PROFILELINT_H
#define TINTARA_PROFILE_LINT_PROFILELINT_H

#include <string>
#include <vector>

#include "EngineFace.h"

namespace tintara::lint {

enum class Severity { Error, Warning };

struct Diagnostic {
    int line = 0; // 0: the file as a whole (it does not open)
    int column = 0;
    Severity severity = Severity::Warning;
    std::string code; // stable name of the check, for tools: "matrix-list-ended"
    std::string message;
    std::string hint; // one line on how to fix it
    bool engineRefuses = false; // the engine refuses the profile for this mistake
};

// The code of the one error of a file that is no profile at all (an image,
// measurements, binary data, or text without any section the engine reads).
constexpr const char *kNotAProfile = "not-a-profile";

// The diagnostics of one profile, in file order.
std::vector<Diagnostic> LintProfile(const std::string &path);
// The same of bytes already read: what is checked is what is applied.
std::vector<Diagnostic> LintProfile(const ProfileBytes &profile);

} // namespace tintara::lint

#endif
