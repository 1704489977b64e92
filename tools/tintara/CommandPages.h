// The program's manual pages and shell completions, written from the
// command rows (Commands()) so that they name exactly the options the
// parsing takes.
#ifndef TINTARA_TOOLS_COMMANDPAGES_H
#define TINTARA_TOOLS_COMMANDPAGES_H

#include <string>

#include "CommandRow.h"

namespace tintara::cli {

// tintara.1: the program, its commands and its own options.
std::string ProgramManPage(const std::string &version);
// tintara-NAME.1: one command's usage, description and options.
std::string CommandManPage(const CommandRow &row, const std::string &version);
// The bash completion (bash-completion's completions/tintara).
std::string BashCompletion();
// The zsh completion (_tintara).
std::string ZshCompletion();

} // namespace tintara::cli

#endif
