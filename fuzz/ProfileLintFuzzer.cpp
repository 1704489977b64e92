// `tintara lint` and the profile check every front end makes, on arbitrary
// bytes as a profile file. Whatever the bytes, the diagnostics come in file
// order at places inside the file, each with a code and a message; a file
// that is no profile has that one error alone; and the check refuses
// exactly when it can say why.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzInputFile.h"
#include "profile/lint/ProfileCheck.h"
#include "profile/lint/ProfileLint.h"

namespace {

namespace lint = tintara::lint;

[[noreturn]] void Fail(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

// Lines by any of the ends the reader knows (LF, CR LF, CR alone): never
// fewer than the file has.
std::size_t MostLines(const std::uint8_t *data, std::size_t size) {
    const std::size_t lf = std::size_t(std::count(data, data + size, '\n'));
    const std::size_t cr = std::size_t(std::count(data, data + size, '\r'));
    return lf + cr + 1;
}

bool SameDiagnostics(const std::vector<lint::Diagnostic> &a, const std::vector<lint::Diagnostic> &b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].line != b[i].line || a[i].column != b[i].column || a[i].code != b[i].code ||
            a[i].message != b[i].message || a[i].severity != b[i].severity)
            return false;
    return true;
}

void CheckDiagnostics(const std::vector<lint::Diagnostic> &diagnostics, std::size_t lines) {
    int lastLine = 0;
    for (const lint::Diagnostic &d : diagnostics) {
        if (d.code.empty() || d.message.empty())
            Fail("a diagnostic without a code or a message", d.code);
        if (d.line < 0 || d.column < 0 || std::size_t(d.line) > lines || (d.line == 0 && d.column != 0))
            Fail("a diagnostic placed outside the file", d.code);
        if (d.line != 0 && d.line < lastLine)
            Fail("diagnostics out of file order", d.code);
        if (d.line != 0)
            lastLine = d.line;
        if (d.code == lint::kNotAProfile && (diagnostics.size() != 1 || d.severity != lint::Severity::Error))
            Fail("a file that is no profile has more than its one error");
    }
}

void CheckProfileCheck(const lint::ProfileCheck &check, const std::vector<lint::Diagnostic> &diagnostics) {
    if (!SameDiagnostics(check.Diagnostics(), diagnostics))
        Fail("the profile check and lint see the file differently");
    for (bool acceptErrors : {false, true})
        if (check.Refuses(acceptErrors) != !check.Refusal(acceptErrors).empty())
            Fail("a refusal without a reason, or a reason without a refusal");
    if (check.Refuses(true) && !check.Refuses(false))
        Fail("accepting errors refuses what the strict check accepts");
    if (check.NotAProfile() && !check.Refuses(true))
        Fail("a file that is no profile is accepted");
    const lint::Diagnostic *first = check.FirstError();
    if (first && (first->severity != lint::Severity::Error || first->engineRefuses))
        Fail("the first error is a warning or the engine's own refusal", first->code);
    std::size_t warnings = 0;
    for (const lint::Diagnostic &d : diagnostics)
        warnings += d.severity == lint::Severity::Warning;
    if (check.Warnings().size() != warnings)
        Fail("the profile check lists another number of warnings");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string path = tintara::fuzz::WriteInputFile(data, size);
    const std::vector<lint::Diagnostic> diagnostics = lint::LintProfile(path);
    CheckDiagnostics(diagnostics, MostLines(data, size));
    CheckProfileCheck(lint::ProfileCheck(path), diagnostics);
    return 0;
}
