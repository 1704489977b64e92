/*
 * Builds the roff manual pages and the bash and zsh completion scripts as strings, without writing
 * them anywhere. The program page and both completions walk Commands(), while a command's page
 * takes the single row it is given; names, summaries and option help come from those rows. Plain
 * text goes through an escaping helper for its target format before it is joined to markup: Roff
 * for the manual pages, Brief for zsh. The helpers keep no state, so the four public functions can
 * be called in any order.
 */
#include "CommandPages.h"

namespace tintara::cli {

namespace {

// Text as roff reads it: backslashes and dashes escaped, no line taken for
// a request.
std::string Roff(const std::string &text) {
    // Takes plain text only: markup passed through here would have its own backslashes escaped and
    // print literally. For example, "--in-place" becomes "\-\-in\-place", and ".ini" at the start
    // becomes "\&.ini", where "\&" prints nothing.
    std::string out;
    // Starts true because callers often put the result at the start of an output line, where a
    // leading dot or apostrophe would be read as a request.
    bool lineStart = true;
    for (char ch : text) {
        if (lineStart && (ch == '.' || ch == '\''))
            out += "\\&";
        if (ch == '\\')
            out += "\\e";
        else if (ch == '-')
            out += "\\-";
        else
            out += ch;
        // Looks at the source character, not at what was appended, so an inserted escape does not
        // affect the next test.
        lineStart = ch == '\n';
    }
    return out;
}

// Help lines joined into one paragraph.
std::string Joined(const std::string &text) {
    // Trailing newlines go first, so that they do not turn into trailing spaces: "a\nb\n" gives "a
    // b". An empty text stays empty.
    std::string out = text;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    for (char &ch : out)
        if (ch == '\n')
            ch = ' ';
    return out;
}

std::string Header(const std::string &title, const std::string &version) {
    // The title is put in unquoted and unescaped, so it must hold no space and must already have
    // passed through Roff where it needs that. The empty quoted field is the date, kept so that
    // the fields after it stay in place.
    return ".TH " + title + " 1 \"\" \"tintara " + version + "\" \"User Commands\"\n";
}

std::string Synopsis(const std::string &usage) {
    // The page has its own heading, so the "usage: " prefix and the indentation that lines up
    // further forms are stripped. The .nf and .fi requests keep each form on its own line.
    std::string lines;
    std::size_t start = 0;
    while (start < usage.size()) {
        std::size_t end = usage.find('\n', start);
        // A last line without a newline ends at the end of the text; start then becomes size() + 1
        // and the loop stops.
        if (end == std::string::npos)
            end = usage.size();
        std::string line = usage.substr(start, end - start);
        const std::string prefix = "usage: ";
        // compare() clamps to the line's length, so a line shorter than the prefix is simply
        // unequal.
        if (line.compare(0, prefix.size(), prefix) == 0)
            line.erase(0, prefix.size());
        while (!line.empty() && line.front() == ' ')
            line.erase(0, 1);
        if (!line.empty())
            lines += Roff(line) + "\n";
        start = end + 1;
    }
    return ".SH SYNOPSIS\n.nf\n" + lines + ".fi\n";
}

std::string OptionNames(const OptionText &option) {
    // For -p and --profile with the value FILE this gives "\fB\-p\fR, \fB\-\-profile\fR
    // \fIFILE\fR". A null value marks a flag, which gets no italic part.
    std::string text;
    for (const char *name : option.names)
        text += (text.empty() ? "" : ", ") + std::string("\\fB") + Roff(name) + "\\fR";
    if (option.value)
        text += std::string(" \\fI") + Roff(option.value) + "\\fR";
    return text;
}

// Words for a shell list: the names of each option, valued ones apart.
void Names(const CommandRow &row, std::string &all, std::string &valued) {
    for (const OptionText &option : row.options)
        for (const char *name : option.names) {
            // Both strings are appended to, so the caller passes them in empty. With -o/--output
            // taking a value and --json a flag, all ends as "-o --output --json -h --help" and
            // valued as "-o --output".
            all += (all.empty() ? "" : " ") + std::string(name);
            if (option.value)
                valued += (valued.empty() ? "" : " ") + std::string(name);
        }
    all += all.empty() ? "-h --help" : " -h --help";
}

// The first line of an option's help, for zsh's brackets.
std::string Brief(const std::string &help) {
    // Without a newline find() returns npos, and substr() then keeps the whole text.
    std::string line = help.substr(0, help.find('\n'));
    std::string out;
    for (char ch : line) {
        // The backslash is added here and the bracket itself by the last branch below; unescaped,
        // it would end or confuse the bracketed description.
        if (ch == '[' || ch == ']')
            out += '\\';
        // The result sits inside a single-quoted shell word, so an apostrophe closes the quotes,
        // adds an escaped one and opens them again: "input's" becomes "input'\''s". Colons are
        // escaped because they separate fields in zsh's specifications.
        if (ch == '\'')
            out += "'\\''";
        else if (ch == ':')
            out += "\\:";
        else
            out += ch;
    }
    return out;
}

} // namespace

std::string ProgramManPage(const std::string &version) {
    std::string page = Header("TINTARA", version);
    page += ".SH NAME\ntintara \\- colour correction of scanned images with a scanner profile\n";
    page += ".SH SYNOPSIS\n.nf\ntintara COMMAND [options]\ntintara help COMMAND\ntintara \\-\\-help | \\-\\-version\n.fi\n";
    page += ".SH COMMANDS\n";
    for (const CommandRow *row : Commands())
        page += ".TP\n\\fB" + Roff(row->name) + "\\fR\n" + Roff(row->summary) + "; see \\fBtintara\\-" +
                Roff(row->name) + "\\fR(1)\n";
    page += ".SH OPTIONS\n.TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nthe commands and their options\n"
            ".TP\n\\fB\\-V\\fR, \\fB\\-\\-version\\fR\nthe program's version\n";
    page += ".SH EXIT STATUS\n0 on success; 1 when a file failed or a profile was refused; 2 for a wrong command line.\n";
    page += ".SH SEE ALSO\n";
    // Collected apart so that the separator goes between entries only; the last one gets a plain
    // newline at the return.
    std::string also;
    for (const CommandRow *row : Commands())
        also += (also.empty() ? "" : ",\n") + std::string("\\fBtintara\\-") + Roff(row->name) + "\\fR(1)";
    return page + also + "\n";
}

std::string CommandManPage(const CommandRow &row, const std::string &version) {
    std::string upper = std::string("TINTARA-") + row.name;
    // Plain ASCII arithmetic, so the title does not depend on the locale.
    for (char &ch : upper)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    std::string page = Header(Roff(upper), version);
    page += ".SH NAME\ntintara\\-" + Roff(row.name) + " \\- " + Roff(row.summary) + "\n";
    page += Synopsis(row.usage);
    page += ".SH DESCRIPTION\n" + Roff(Joined(row.description)) + "\n";
    page += ".SH OPTIONS\n";
    for (const OptionText &option : row.options)
        page += ".TP\n" + OptionNames(option) + "\n" + Roff(Joined(option.help)) + "\n";
    // The rows do not list -h and --help, so they are added by hand, as Names does for bash.
    page += ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nthe command's options\n";
    return page + ".SH SEE ALSO\n\\fBtintara\\fR(1)\n";
}

std::string BashCompletion() {
    // Each name is followed by a space, so the literal "help --help --version" can be attached
    // directly.
    std::string commands;
    for (const CommandRow *row : Commands())
        commands += std::string(row->name) + " ";
    std::string text = "# bash completion for tintara, generated from its command rows\n"
                       "_tintara() {\n"
                       "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                       "    local options valued\n"
                       "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
                       "        COMPREPLY=($(compgen -W \"" + commands + "help --help --version\" -- \"$cur\"))\n"
                       "        return\n"
                       "    fi\n"
                       "    case ${COMP_WORDS[1]} in\n"
                       "    help)\n"
                       "        COMPREPLY=($(compgen -W \"" + commands + "\" -- \"$cur\"))\n"
                       "        return ;;\n";
    for (const CommandRow *row : Commands()) {
        std::string all, valued;
        Names(*row, all, valued);
        text += "    " + std::string(row->name) + ")\n        options=\"" + all + "\"\n        valued=\"" + valued +
                "\" ;;\n";
    }
    // The spaces around $valued and $prev make the match one of whole words: without them "--out"
    // would match inside "--output".
    text += "    *) return ;;\n"
            "    esac\n"
            "    if [[ \" $valued \" == *\" $prev \"* ]]; then\n"
            "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
            "    elif [[ $cur == -* ]]; then\n"
            "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
            "    else\n"
            "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
            "    fi\n"
            "}\n"
            "complete -o filenames -F _tintara tintara\n";
    return text;
}

std::string ZshCompletion() {
    std::string text = "#compdef tintara\n# zsh completion for tintara, generated from its command rows\n"
                       "_tintara() {\n"
                       "    local -a commands\n"
                       "    commands=(\n";
    for (const CommandRow *row : Commands())
        text += "        '" + std::string(row->name) + ":" + Brief(row->summary) + "'\n";
    text += "    )\n"
            "    if (( CURRENT == 2 )); then\n"
            "        _describe 'command' commands\n"
            "        return\n"
            "    fi\n"
            "    case $words[2] in\n";
    for (const CommandRow *row : Commands()) {
        text += "    " + std::string(row->name) + ")\n        _arguments \\\n";
        for (const OptionText &option : row->options)
            for (const char *name : option.names)
                text += "            '" + std::string(name) + "[" + Brief(option.help) + "]" +
                        (option.value ? std::string(":") + option.value + ":_files" : "") + "' \\\n";
        // This entry ends the _arguments call: the option lines before it each end in a
        // continuation backslash, and this one does not, so the call is complete even for a
        // command without options.
        text += "            '*:file:_files' ;;\n";
    }
    // zsh runs the file's body when it first autoloads the completion, so the closing call makes
    // that first use complete too.
    return text + "    esac\n}\n_tintara \"$@\"\n";
}

} // namespace tintara::cli
