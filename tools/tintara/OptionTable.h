// The options of a command, declared once: each entry gives the names, the
// value it takes, its help text and what it does, and drives the parsing,
// the help and the messages about the command line.
#ifndef TINTARA_TOOLS_OPTIONTABLE_H
#define TINTARA_TOOLS_OPTIONTABLE_H

#include <functional>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace tintara::cli {

struct OptionRow {
    std::vector<const char *> names; // "-p", "--profile": at most one short name, first
    const char *value;               // what the value is called in the help ("FILE"); null for a flag
    std::string help;                // lines end with '\n' inside, not at the end
    // Takes the value (empty for a flag); false with a message for a wrong one.
    std::function<bool(Options &, const std::string &, std::string &)> apply;
};

struct CommandRow {
    const char *name;
    Command command;
    const char *summary; // one line for the list of commands
    const char *usage;   // "usage: ..." lines
    std::string description;
    std::vector<OptionRow> options;
    // What the command needs besides its options' own values.
    std::function<bool(const Options &, std::string &)> check;
};

// Parses args (without the command's name): "--name value", "--name=value",
// "-x value", "-xvalue", flags, "--" before operands, "-" as an operand;
// "-h" and "--help" set help. False with a message for anything else.
bool ParseOptions(const CommandRow &table, const std::vector<std::string> &args, Options &options,
                  std::vector<std::string> &operands, bool &help, std::string &error);

// The command's help: usage, description and the table of its options.
std::string CommandHelp(const CommandRow &table);

} // namespace tintara::cli

#endif
