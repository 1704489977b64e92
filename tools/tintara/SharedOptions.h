// The options that several commands take, declared once on the field they
// set; a command lifts them onto its request with On(&Request::field, ...).
#ifndef TINTARA_TOOLS_SHAREDOPTIONS_H
#define TINTARA_TOOLS_SHAREDOPTIONS_H

#include <optional>
#include <string>

#include "OptionTable.h"
#include "colour/ColourSpace.h"
#include "fit/TargetPatches.h"

namespace tintara::cli {

// --positive and --reflective: which originals the profile is for.
OptionRow<bool> PositiveOption();
OptionRow<bool> ReflectiveOption();
// --accept-profile-errors: a profile with errors applied as the engine would.
OptionRow<bool> AcceptProfileErrorsOption();
// --json: what the command prints on standard output as one JSON document
// for tools (what names the document in the help); messages stay on
// standard error as they are.
OptionRow<bool> JsonOption(const char *what);
// -j/--threads: the commands that work on several threads say what on.
OptionRow<unsigned> ThreadsOption(const char *help);
// --space S of the profile tools: a colour space, in place of the one the
// profile records; what names the value in the message.
OptionRow<std::optional<colour::Space>> SpaceOption(const char *help, const char *what);
// The name the profile tools' settings take for it: empty for none given.
std::string SpaceSetting(const std::optional<colour::Space> &space);

// The target's source as fit and verify read it: --chart, --reference,
// --corners, --mirrored and --rgb-scale.
OptionRow<fit::TargetSource> ChartOption();
OptionRow<fit::TargetSource> ReferenceOption();
OptionRow<fit::TargetSource> CornersOption();
OptionRow<fit::TargetSource> MirroredOption();
OptionRow<fit::TargetSource> RgbScaleOption();

} // namespace tintara::cli

#endif
