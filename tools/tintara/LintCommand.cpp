// tintara lint: the silent mistakes in each profile.
#include <cstdio>

#include "Commands.h"
#include "profile/lint/DiagnosticOutput.h"
#include "profile/lint/ProfileLint.h"

namespace tintara::cli {

int RunLint(const Options &options) {
    std::vector<lint::FileDiagnostics> files;
    bool failed = false;
    for (const std::string &path : options.files) {
        lint::FileDiagnostics file{path, lint::LintProfile(path)};
        // In strict mode one diagnostic of any severity fails the run; otherwise only an Error
        // does. A file without diagnostics leaves the result as it was.
        for (const lint::Diagnostic &d : file.diagnostics)
            failed = failed || d.severity == lint::Severity::Error || options.strict;
        files.push_back(std::move(file));
    }
    // Printing waits until the loop is over, so the JSON printer gets all files in one call.
    if (options.json)
        lint::PrintDiagnosticsJson(stdout, files);
    else
        lint::PrintDiagnosticsText(stdout, files);
    return failed ? kExitFailure : kExitOk;
}

} // namespace tintara::cli
