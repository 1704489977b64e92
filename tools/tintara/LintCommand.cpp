// tintara lint: the silent mistakes in each profile.
#include <cstdio>

#include "CommandRow.h"
#include "profile/lint/DiagnosticOutput.h"
#include "profile/lint/ProfileLint.h"

namespace tintara::cli {

namespace {

// The options fill strict and json while the command line is parsed; profiles stays empty until
// CheckLint moves the operands in.
struct LintRequest : RequestBase {
    bool strict = false; // warnings fail too
    bool json = false;   // --format json
    std::vector<std::string> profiles;
};

// Checks every profile before printing, because both printers take the whole list; the reports
// keep the order of the command line. One failing profile fails the run, but the others are still
// checked.
int RunLint(const LintRequest &options) {
    std::vector<lint::FileDiagnostics> files;
    bool failed = false;
    for (const std::string &path : options.profiles) {
        lint::FileDiagnostics file{path, lint::LintProfile(path)};
        // An error always fails the run. With strict, a diagnostic of whatever severity does, so a
        // profile with a single warning gives kExitFailure, and kExitOk without strict.
        for (const lint::Diagnostic &d : file.diagnostics)
            failed = failed || d.severity == lint::Severity::Error || options.strict;
        files.push_back(std::move(file));
    }
    if (options.json)
        lint::PrintDiagnosticsJson(stdout, files);
    else
        lint::PrintDiagnosticsText(stdout, files);
    return failed ? kExitFailure : kExitOk;
}

// Takes over the operands and insists on at least one, so RunLint never prints an empty report as
// a success.
bool CheckLint(LintRequest &request, std::vector<std::string> operands, std::string &error) {
    request.profiles = std::move(operands);
    if (request.profiles.empty()) {
        error = "no profile given";
        return false;
    }
    return true;
}

} // namespace

const CommandRow &LintCommand() {
    using R = LintRequest;
    static const CommandRow row = MakeCommandRow<R>({
        "lint",
        "check profiles for silent mistakes",
        "usage: tintara lint [--strict] [--format text|json] PROFILE...\n",
        "Reports the mistakes in each profile that the engine passes over in\n"
        "silence, as FILE:LINE:COLUMN: error|warning: message, each with a hint.\n"
        "Exits 1 when a profile has an error, 0 otherwise.\n",
        {
            Flag({"--strict"}, "warnings fail too", &R::strict),
            {{{"--format"}, "F", "text (default) or json"},
             [](R &request, const std::string &text, std::string &error) {
                 // Only the exact lower-case names pass. The field is assigned either way, so in
                 // "--format json --format text" the later option wins.
                 if (text != "text" && text != "json") {
                     error = "unknown format '" + text + "' (text or json)";
                     return false;
                 }
                 request.json = text == "json";
                 return true;
             }},
            TraceOption<R>(),
        },
        CheckLint,
        RunLint,
    });
    return row;
}

} // namespace tintara::cli
