// The options of a command, declared once: each entry gives the names, the
// value it takes, its help text and what it does to the command's request,
// and drives the parsing, the help and the messages about the command line.
#ifndef TINTARA_TOOLS_OPTIONTABLE_H
#define TINTARA_TOOLS_OPTIONTABLE_H

#include <functional>
#include <string>
#include <vector>

namespace tintara::cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1; // some file could not be corrected, or a profile refused
constexpr int kExitUsage = 2;   // the command line was wrong

// What the help says of an option.
struct OptionText {
    std::vector<const char *> names; // "-p", "--profile": at most one short name, first
    const char *value;               // what the value is called in the help ("FILE"); null for a flag
    std::string help;                // lines end with '\n' inside, not at the end
};

// An option of a command whose request is a Target (or, lifted with On, of
// any request holding a Target).
template <typename Target> struct OptionRow {
    OptionText text;
    // Takes the value (empty for a flag); false with a message for a wrong one.
    std::function<bool(Target &, const std::string &, std::string &)> apply;
};

// Parses args (without the command's name): "--name value", "--name=value",
// "-x value", "-xvalue", flags, "--" before operands, "-" as an operand;
// "-h" and "--help" set help. apply takes the index of the option met and
// its value. False with a message for anything else; command names the
// command in the messages.
bool ParseOptions(const char *command, const std::vector<OptionText> &options, const std::vector<std::string> &args,
                  const std::function<bool(std::size_t, const std::string &, std::string &)> &apply,
                  std::vector<std::string> &operands, bool &help, std::string &error);

// The lines of the help that list options.
std::string OptionsHelp(const std::vector<OptionText> &options);

// text broken at spaces into lines of at most width characters, for help
// built from data such as the format registry.
std::string Wrapped(const std::string &text, std::size_t width);
// The width of an option's help beside its names.
constexpr std::size_t kHelpWidth = 50;

// A whole number from low to high, written in at most six digits.
bool ParseWhole(const std::string &text, long low, long high, long &number);
template <typename Number> bool ParseWhole(const std::string &text, long low, long high, Number &number) {
    long value = 0;
    if (!ParseWhole(text, low, high, value))
        return false;
    number = static_cast<Number>(value);
    return true;
}

// The row of a part of a request, as a row of the whole: the options that
// several commands share are declared once, on the field they set.
template <typename Request, typename Part> OptionRow<Request> On(Part Request::*part, OptionRow<Part> row) {
    auto apply = std::move(row.apply);
    return {std::move(row.text), [part, apply](Request &request, const std::string &text, std::string &error) {
                return apply(request.*part, text, error);
            }};
}

// Options that take a text as it is.
template <typename Request>
OptionRow<Request> Text(std::vector<const char *> names, const char *value, std::string help,
                        std::string Request::*field) {
    return {{std::move(names), value, std::move(help)},
            [field](Request &request, const std::string &text, std::string &) {
                request.*field = text;
                return true;
            }};
}

// Options without a value that set a flag to set.
template <typename Request>
OptionRow<Request> Flag(std::vector<const char *> names, std::string help, bool Request::*field, bool set = true) {
    return {{std::move(names), nullptr, std::move(help)},
            [field, set](Request &request, const std::string &, std::string &) {
                request.*field = set;
                return true;
            }};
}

// A number from low to high into field, with the message for anything else.
template <typename Request, typename Number>
OptionRow<Request> Whole(std::vector<const char *> names, const char *value, std::string help, long low, long high,
                         Number Request::*field, std::string message) {
    return {{std::move(names), value, std::move(help)},
            [=](Request &request, const std::string &text, std::string &error) {
                if (ParseWhole(text, low, high, request.*field))
                    return true;
                error = message;
                return false;
            }};
}

} // namespace tintara::cli

#endif
