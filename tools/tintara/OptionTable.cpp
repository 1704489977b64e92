/*
 * Turns a command line into calls on a command's option table, and the same table into help text
 * and error messages. ParseOptions sorts the arguments into operands and options, looks each
 * option up by name and passes its index and value to the caller's apply, which does the storing.
 * An unknown name is answered with the closest one in the table, found by edit distance. Nothing
 * is kept between calls: results go out through the reference parameters, and error has its
 * message when parsing returns false.
 */
#include "OptionTable.h"

#include <algorithm>
#include <cstdlib>

namespace tintara::cli {

namespace {

// Where the help of an option starts.
constexpr std::size_t kHelpColumn = 25;

// The index of the option called name, or options.size().
std::size_t Find(const std::vector<OptionText> &options, const std::string &name) {
    for (std::size_t i = 0; i < options.size(); ++i)
        for (const char *candidate : options[i].names)
            if (name == candidate)
                return i;
    return options.size();
}

// Edits that turn a into b, to suggest the option meant.
std::size_t EditDistance(const std::string &a, const std::string &b) {
    // One row of the usual table is enough: before step i, row[j] is the distance from the first i
    // - 1 characters of a to the first j of b. "--chek" against "--check" ends at 1, for the
    // missing c.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saves the old row[j] before it is overwritten, since the next column needs it as its
            // diagonal.
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string Unknown(const char *command, const std::vector<OptionText> &options, const std::string &arg,
                    const std::string &name) {
    std::string message = "unknown option '" + arg + "' for " + command;
    const char *closest = nullptr;
    std::size_t best = 3; // further than two edits is no longer a typo
    for (const OptionText &option : options)
        for (const char *candidate : option.names) {
            std::string text = candidate;
            // Short names are passed over: with two characters, nearly any other short option
            // would be within two edits.
            if (text.size() < 3)
                continue;
            std::size_t distance = EditDistance(name, text);
            if (text.compare(0, name.size(), name) == 0 && name.size() >= 4)
                distance = 0; // an unambiguous start of a name
            // Strictly less, so among equally close names the first in the table is suggested.
            if (distance < best) {
                best = distance;
                closest = candidate;
            }
        }
    if (closest)
        message += " (did you mean " + std::string(closest) + "?)";
    return message;
}

} // namespace

bool ParseWhole(const std::string &text, long low, long high, long &number) {
    // Six digits at most keep strtol clear of overflow, and the digit test rules out signs and
    // spaces. Leading zeros count: "000017" passes as 17, "0000017" does not. number is left alone
    // on failure.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < low || value > high)
        return false;
    number = value;
    return true;
}

// Breaks at the last space that fits and drops that space; newlines in the text stay and start a
// new count. With width 5, "ab cd ef" becomes "ab cd" and "ef". A word longer than width is not
// cut, so its line runs over.
std::string Wrapped(const std::string &text, std::size_t width) {
    std::string wrapped;
    std::size_t lineStart = 0, lastSpace = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            wrapped += text.substr(lineStart, i + 1 - lineStart);
            lineStart = i + 1;
            lastSpace = std::string::npos;
            continue;
        }
        if (text[i] == ' ')
            lastSpace = i;
        if (i - lineStart >= width && lastSpace != std::string::npos && lastSpace > lineStart) {
            wrapped += text.substr(lineStart, lastSpace - lineStart) + "\n";
            lineStart = lastSpace + 1;
            lastSpace = std::string::npos;
        }
    }
    return wrapped + text.substr(lineStart);
}

bool ParseOptions(const char *command, const std::vector<OptionText> &options, const std::vector<std::string> &args,
                  const std::function<bool(std::size_t, const std::string &, std::string &)> &apply,
                  std::vector<std::string> &operands, bool &help, std::string &error) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A lone "-" and an empty argument are operands too, and after "--" so is everything else.
        if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            // Returns at once: later arguments are not looked at, so a mistake after --help raises
            // no error, while options before it have already been applied.
            help = true;
            return true;
        }
        std::string name = arg, value;
        bool hasValue = false;
        if (arg.compare(0, 2, "--") == 0) {
            std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
                hasValue = true;
            }
        } else if (arg.size() > 2) {
            // "-j4": a short option with its value attached.
            name = arg.substr(0, 2);
            value = arg.substr(2);
            hasValue = true;
        }
        const std::size_t index = Find(options, name);
        const OptionText *option = index < options.size() ? &options[index] : nullptr;
        if (!option || (hasValue && !option->value)) {
            error = option ? "option " + name + " takes no value" : Unknown(command, options, arg, name);
            return false;
        }
        if (option->value && !hasValue) {
            if (i + 1 == args.size()) {
                error = "option " + name + " needs a value (" + option->value + ")";
                return false;
            }
            // The next argument is taken whatever it looks like, so "-o --json" names a file
            // "--json", and "-o -" passes the dash as the value.
            value = args[++i];
        }
        if (!apply(index, value, error))
            return false;
    }
    return true;
}

std::string OptionsHelp(const std::vector<OptionText> &options) {
    std::string text;
    for (const OptionText &option : options) {
        std::string names = "  ";
        // An option with only a long name is indented by four more, the width of "-o, ", so that
        // long names line up. Each option needs at least one name, as names[0] is read here.
        bool hasShort = option.names.size() > 1 || std::string(option.names[0]).compare(0, 2, "--") != 0;
        names += hasShort ? "" : "    ";
        for (std::size_t n = 0; n < option.names.size(); ++n)
            names += (n ? ", " : "") + std::string(option.names[n]);
        if (option.value)
            names += " " + std::string(option.value);
        // Names of up to 23 characters are padded to the help column; longer ones get two spaces
        // and push their first help line to the right. "  -o, --output FILE" has 19, so 6 spaces
        // follow.
        names += names.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - names.size(), ' ') : "  ";
        std::string help = option.help;
        std::size_t at = 0;
        while ((at = help.find('\n', at)) != std::string::npos) {
            help.insert(at + 1, kHelpColumn, ' ');
            // Steps past the newline and the padding just inserted, to search on from the text of
            // the next line.
            at += kHelpColumn + 1;
        }
        text += names + help + "\n";
    }
    return text;
}

} // namespace tintara::cli
