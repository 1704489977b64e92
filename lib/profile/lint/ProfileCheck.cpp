/*
 * Lints a profile once on construction and answers from the stored findings whether a front end
 * should refuse it and with what text. Refuses decides, Refusal words the same decision, and
 * Warnings lists the findings that do not block. The object owns the findings, so the pointer from
 * FirstError lasts no longer than it does.
 */
#include "profile/lint/ProfileCheck.h"

#include <utility>

namespace tintara::lint {

namespace {

// A profile the engine refuses is refused in the engine's words, as it
// always has been: a file that does not open, a matrix without a model.
bool EngineTakes(const std::vector<Diagnostic> &diagnostics) {
    for (const Diagnostic &d : diagnostics)
        if (d.engineRefuses)
            return false;
    return true;
}

} // namespace

ProfileCheck::ProfileCheck(std::string path)
    : m_path(std::move(path)), m_shownAs(m_path), m_diagnostics(LintProfile(m_path)) {}

ProfileCheck::ProfileCheck(const ProfileBytes &profile)
    : m_path(profile.path), m_shownAs(profile.path), m_diagnostics(LintProfile(profile)) {}

bool ProfileCheck::NotAProfile() const {
    // Looking at the first finding is enough, because the linter returns this code as its sole
    // finding.
    return !m_diagnostics.empty() && m_diagnostics.front().code == kNotAProfile;
}

const Diagnostic *ProfileCheck::FirstError() const {
    if (!EngineTakes(m_diagnostics))
        return nullptr;
    for (const Diagnostic &d : m_diagnostics)
        if (d.severity == Severity::Error)
            return &d;
    return nullptr;
}

bool ProfileCheck::Refuses(bool acceptErrors) const {
    return NotAProfile() || (!acceptErrors && FirstError());
}

std::string ProfileCheck::Refusal(bool acceptErrors) const {
    if (!Refuses(acceptErrors))
        return "";
    // FirstError is not null here: Refuses was true and the file is a profile, so an error made it
    // so.
    return Located(NotAProfile() ? m_diagnostics.front() : *FirstError());
}

std::vector<std::string> ProfileCheck::Warnings() const {
    std::vector<std::string> lines;
    for (const Diagnostic &d : m_diagnostics)
        if (d.severity == Severity::Warning)
            lines.push_back(Located(d));
    return lines;
}

std::string ProfileCheck::Located(const Diagnostic &d) const {
    if (d.line <= 0)
        return m_shownAs + ": " + d.message;
    return m_shownAs + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message;
}

} // namespace tintara::lint
