// How `tintara lint` prints its findings: for people, one
// "FILE:LINE:COLUMN: error|warning: message" line and a hint line each; for
// tools, one JSON document.
#ifndef TINTARA_PROFILE_LINT_DIAGNOSTICOUTPUT_H
#define TINTARA_PROFILE_LINT_DIAGNOSTICOUTPUT_H

#include <cstdio>
#include <string>
#include <vector>

#include "profile/lint/ProfileLint.h"

namespace tintara::lint {

struct FileDiagnostics {
    std::string path;
    std::vector<Diagnostic> diagnostics;
};

void PrintDiagnosticsText(std::FILE *out, const std::vector<FileDiagnostics> &files);
void PrintDiagnosticsJson(std::FILE *out, const std::vector<FileDiagnostics> &files);

} // namespace tintara::lint

#endif
