// The check every front end makes of a profile before using it: a file
// that is no profile at all is refused, and so is a profile with errors as
// `tintara lint` finds them, unless the caller accepts errors (the engine
// would apply such a profile, however wrongly). Warnings never refuse. The
// messages say what is wrong; each front end adds its own hint.
#ifndef TINTARA_PROFILE_LINT_PROFILECHECK_H
#define TINTARA_PROFILE_LINT_PROFILECHECK_H

#include <string>
#include <vector>

#include "profile/lint/ProfileLint.h"

namespace tintara::lint {

class ProfileCheck {
public:
    // Lints the profile at path once.
    explicit ProfileCheck(std::string path);
    // Lints bytes already read, the ones the caller goes on to apply.
    explicit ProfileCheck(const ProfileBytes &profile);

    // Not a profile: an image, measurements, binary data, text without any
    // section the engine reads. Refused even when errors are accepted: such
    // a file is never meant.
    bool NotAProfile() const;
    // The first error, or nullptr. A profile the engine refuses (it does
    // not open, its matrix has no model) has none here: the engine's own
    // refusal says why, as it always has.
    const Diagnostic *FirstError() const;
    // Refused: not a profile, or (unless acceptErrors) an error.
    bool Refuses(bool acceptErrors) const;
    // Why it is refused, as "FILE:LINE:COLUMN: message" ("FILE: message"
    // for the file as a whole); empty when it is not.
    std::string Refusal(bool acceptErrors) const;
    // Each warning as "FILE:LINE:COLUMN: message".
    std::vector<std::string> Warnings() const;

    const std::string &Path() const { return m_path; }
    const std::vector<Diagnostic> &Diagnostics() const { return m_diagnostics; }

private:
    std::string Located(const Diagnostic &d) const;

    std::string m_path;
    std::string m_shownAs;
    std::vector<Diagnostic> m_diagnostics;
};

} // namespace tintara::lint

#endif
