#include "CommandLine.h"

#include <vector>

namespace tintara::cli {

bool ParseCommandLine(int argc, char **argv, ProgramRequest &request, std::string &error) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) {
        request.kind = ProgramRequest::Kind::Help;
        return true;
    }
    const std::string &command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        request.kind = ProgramRequest::Kind::Help;
        if (command == "help" && args.size() > 1)
            request.helpTopic = args[1];
        return true;
    }
    if (command == "--version" || command == "-V") {
        request.kind = ProgramRequest::Kind::Version;
        return true;
    }
    for (const CommandRow *row : Commands()) {
        if (command != row->name)
            continue;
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
    error = "unknown command '" + command + "'";
    return false;
}

std::string CommandHelp(const CommandRow &row) {
    return std::string(row.usage) + "\n" + row.description + "\n" + OptionsHelp(row.options);
}

std::string HelpText(const std::string &topic) {
    for (const CommandRow *row : Commands())
        if (topic == row->name)
            return CommandHelp(*row);
    std::string text = "usage: tintara COMMAND [options]\n"
                       "\n"
                       "Colour correction of scanned images with a scanner profile.\n"
                       "\n"
                       "commands:\n";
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
