// The program's side of the tools' profile check: a refusal with the
// program's hint, and the warnings, each printed once on standard error.
#ifndef TINTARA_TOOLS_PROFILEGUARD_H
#define TINTARA_TOOLS_PROFILEGUARD_H

#include <string>
#include <vector>

#include "profile/lint/ProfileCheck.h"

namespace tintara::cli {

// The refusal as the program prints it, with its hint; empty when the
// check does not refuse.
std::string RefusalText(const lint::ProfileCheck &check, bool acceptErrors);

// Checks the profile at path: false after printing why it is refused, true
// after printing its warnings.
bool ProfileUsable(const std::string &path, bool acceptErrors);
// The same of bytes already read, the ones the caller goes on to apply.
bool ProfileUsable(const ProfileBytes &profile, bool acceptErrors);

// "; name one with --space" when no space was given and one of the
// profiles records an unknown space (what the profile tools then refuse),
// else "".
std::string SpaceHint(bool spaceGiven, const std::vector<std::string> &profiles);

} // namespace tintara::cli

#endif
