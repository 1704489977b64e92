/*
 * Lints a profile once, at construction, and answers from the stored diagnostics whether it may be
 * used. Refuses decides, Refusal words the reason and Warnings gives the lesser findings, with
 * Located putting path and position in front of each message.
 */
#include "lint/ProfileCheck.h"

#include <utility>

namespace tintara::lint {

namespace {

// The engine reports a file it cannot open in its own words.
bool Opens(const std::vector<Diagnostic> &diagnostics) {
    return diagnostics.empty() || diagnostics.front().code != "cannot-open";
}

} // namespace

ProfileCheck::ProfileCheck(std::string path) : m_path(std::move(path)), m_diagnostics(LintProfile(m_path)) {}

bool ProfileCheck::NotAProfile() const {
    return !m_diagnostics.empty() && m_diagnostics.front().code == kNotAProfile;
}

// A file that does not open yields null here, so Refuses lets it through and the engine gets to
// report it.
const Diagnostic *ProfileCheck::FirstError() const {
    if (!Opens(m_diagnostics))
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
    // Refuses was true, so a file that is a profile has a first error and the pointer is not null.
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
        return m_path + ": " + d.message;
    return m_path + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message;
}

} // namespace tintara::lint
