// The command line of the tintara program: a command of Commands() with its
// arguments, or the program's help or version.
#ifndef TINTARA_TOOLS_COMMANDLINE_H
#define TINTARA_TOOLS_COMMANDLINE_H

#include <string>

#include "CommandRow.h"

namespace tintara::cli {

struct ProgramRequest {
    enum class Kind { Usage, Help, Version, Command };
    Kind kind = Kind::Usage; // no command given: a short usage, on standard error
    std::string helpTopic;              // "tintara help correct"
    const CommandRow *command = nullptr; // Kind::Command
    Invocation invocation;
};

// False with a message for a wrong command line.
bool ParseCommandLine(int argc, char **argv, ProgramRequest &request, std::string &error);

// The text of --help, for the whole program or one command (topic names a
// command of Commands(), or is empty).
std::string HelpText(const std::string &topic);
// The few lines said when no command is given.
std::string UsageText();

} // namespace tintara::cli

#endif
