// The program's commands; each returns the exit status.
#ifndef TINTARA_TOOLS_COMMANDS_H
#define TINTARA_TOOLS_COMMANDS_H

#include "CommandLine.h"

namespace tintara::cli {

int RunCorrect(const Options &options);
int RunInfo(const Options &options);
// The profile tools.
int RunLint(const Options &options);
int RunIcc(const Options &options);
int RunCompare(const Options &options);
// tintara fit
int RunFit(const Options &options);
// tintara verify
int RunVerify(const Options &options);

// "; name one with --space" when no --space was given and a profile's
// recorded space is unknown (what the profile tools then refuse), else "".
std::string SpaceHint(const Options &options);


} // namespace tintara::cli

#endif
