/*
 * Writes lint findings to a stdio stream, either as lines for a terminal or as one JSON document.
 * Both printers walk the files and their diagnostics in the order given and share the severity
 * words. The text form passes messages and hints through Printable, while the JSON form leaves the
 * quoting of paths, codes, messages and hints to base::JsonString and keeps running totals for its
 * closing fields.
 */
#include "profile/lint/DiagnosticOutput.h"

#include "base/JsonText.h"

namespace tintara::lint {

namespace {

const char *SeverityName(Severity severity) { return severity == Severity::Error ? "error" : "warning"; }

// Bytes of the file quoted in a message may be anything: a NUL would cut
// the line short and an escape sequence would reach the terminal.
std::string Printable(const std::string &text) {
    std::string out;
    // Read as unsigned char so that bytes from 0x80 up, such as those of UTF-8 letters, are not
    // negative and pass through unchanged; a tab becomes \x09.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

void PrintDiagnosticsText(std::FILE *out, const std::vector<FileDiagnostics> &files) {
    for (const FileDiagnostics &file : files)
        for (const Diagnostic &d : file.diagnostics) {
            if (d.line > 0)
                std::fprintf(out, "%s:%d:%d: %s: %s\n", file.path.c_str(), d.line, d.column,
                             SeverityName(d.severity), Printable(d.message).c_str());
            else
                std::fprintf(out, "%s: %s: %s\n", file.path.c_str(), SeverityName(d.severity),
                             Printable(d.message).c_str());
            std::fprintf(out, "  hint: %s\n", Printable(d.hint).c_str());
        }
}

void PrintDiagnosticsJson(std::FILE *out, const std::vector<FileDiagnostics> &files) {
    int errors = 0, warnings = 0;
    std::fprintf(out, "{\"diagnostics\": [");
    bool first = true;
    for (const FileDiagnostics &file : files)
        for (const Diagnostic &d : file.diagnostics) {
            (d.severity == Severity::Error ? errors : warnings)++;
            std::fprintf(out,
                         "%s\n  {\"file\": %s, \"line\": %d, \"column\": %d, \"severity\": \"%s\", \"code\": %s, "
                         "\"message\": %s, \"hint\": %s}",
                         first ? "" : ",", base::JsonString(file.path).c_str(), d.line, d.column,
                         SeverityName(d.severity), base::JsonString(d.code).c_str(), base::JsonString(d.message).c_str(),
                         base::JsonString(d.hint).c_str());
            first = false;
        }
    // The line break before the bracket is left out when nothing was printed, so a run without
    // findings gives [] on one line.
    std::fprintf(out, "%s], \"errors\": %d, \"warnings\": %d}\n", first ? "" : "\n", errors, warnings);
}

} // namespace tintara::lint
