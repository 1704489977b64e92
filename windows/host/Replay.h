// Replays the calls recorded by the Linux data writer (cases.txt) on the
// loaded library and compares every pass result and every output byte.
#ifndef TINTARA_WINDOWS_REPLAY_H
#define TINTARA_WINDOWS_REPLAY_H

#include <string>

#include "HostCheck.h"
#include "LoadedLibrary.h"

namespace tintara::host {

// Every group of passes (the passes following one or more activations)
// becomes a case of its own, named after the activations and prefixed with
// prefix. Files are read from the current folder.
void ReplayCases(CheckRun &run, const TintaraApi &api, const std::string &prefix);

// The same replay as a single case: every group must match.
void ReplayCasesAsOne(CheckRun &run, const TintaraApi &api, const std::string &name);

} // namespace tintara::host

#endif
