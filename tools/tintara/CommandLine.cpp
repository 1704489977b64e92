/*
 * Sorts the program's arguments into a usage, help, version or command request, and builds the
 * texts that answer the first two. The table from Commands() drives parsing, error messages and
 * help alike, so a new row shows up in each of them. The arguments after a command's name go to
 * that row's own parse function, which fills the request's invocation.
 */
#include "CommandLine.h"

#include <vector>

namespace tintara::cli {

namespace {

const CommandRow *FindCommand(const std::string &name) {
    for (const CommandRow *row : Commands())
        if (name == row->name)
            return row;
    return nullptr;
}

std::string CommandNames() {
    std::string names;
    for (const CommandRow *row : Commands())
        names += (names.empty() ? "" : ", ") + std::string(row->name);
    return names;
}

std::string NoSuchCommand(const std::string &name) {
    return "there is no command '" + name + "'; the commands are " + CommandNames();
}

} // namespace

bool ParseCommandLine(int argc, char **argv, ProgramRequest &request, std::string &error) {
    // Skips the program's name; with argc 0 both ends are argv and the list is empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) {
        request.kind = ProgramRequest::Kind::Usage;
        return true;
    }
    const std::string &command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        request.kind = ProgramRequest::Kind::Help;
        // Only the word form takes a topic: "help correct" sets it, while "--help correct" ignores
        // the second word.
        if (command == "help" && args.size() > 1)
            request.helpTopic = args[1];
        if (!request.helpTopic.empty() && !FindCommand(request.helpTopic)) {
            error = NoSuchCommand(request.helpTopic);
            return false;
        }
        return true;
    }
    if (command == "--version" || command == "-V") {
        request.kind = ProgramRequest::Kind::Version;
        return true;
    }
    for (const CommandRow *row : Commands()) {
        if (command != row->name)
            continue;
        // command refers to args[0], so it must not be read after this erase; each path below
        // returns before the loop tests it again.
        args.erase(args.begin());
        if (!row->parse(args, request.invocation, error))
            return false;
        if (request.invocation.help) {
            request.kind = ProgramRequest::Kind::Help;
            request.helpTopic = row->name;
            return true;
        }
        request.kind = ProgramRequest::Kind::Command;
        request.command = row;
        return true;
    }
    error = NoSuchCommand(command);
    return false;
}

std::string CommandHelp(const CommandRow &row) {
    return std::string(row.usage) + "\n" + row.description + "\n" + OptionsHelp(row.options);
}

std::string UsageText() {
    return "usage: tintara COMMAND [options]\n"
           "commands: " + CommandNames() + "\n"
           "tintara --help lists them with their options; tintara help COMMAND, one of them\n";
}

std::string HelpText(const std::string &topic) {
    // An empty or unknown topic matches no row and falls through to the whole program's help.
    if (const CommandRow *row = FindCommand(topic))
        return CommandHelp(*row);
    std::string text = "usage: tintara COMMAND [options]\n"
                       "\n"
                       "Colour correction of scanned images with a scanner profile.\n"
                       "\n"
                       "commands:\n";
    // Pads names to ten columns, in line with "help CMD  " below: a name of five letters gets five
    // spaces. The count is unsigned, so a name may have at most ten characters.
    for (const CommandRow *row : Commands())
        text += "  " + (row->name + std::string(10 - std::string(row->name).size(), ' ')) + row->summary + "\n";
    text += "  help CMD  the options of one command\n"
            "\n"
            "  -h, --help      this text\n"
            "  -V, --version   the program's version\n";
    for (const CommandRow *row : Commands())
        text += "\n" + CommandHelp(*row);
    return text;
}

} // namespace tintara::cli
