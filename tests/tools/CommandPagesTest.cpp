// The manual pages and completions name every option of every command row,
// the files the build wrote are what the rows give now, and the bash
// completion completes as it should.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "CommandPages.h"
#include "ToolTestSupport.h"

namespace {

using namespace tooltest;
using tintara::cli::CommandRow;
using tintara::cli::Commands;

// "--skip-existing" as the page's roff has it.
std::string Roff(const std::string &name) {
    // Only hyphens change: "--skip-existing" becomes "\-\-skip\-existing". A backslash in a name
    // would pass through as it is.
    std::string out;
    for (char ch : name)
        out += ch == '-' ? std::string("\\-") : std::string(1, ch);
    return out;
}

std::string PagesDir() { return TINTARA_PAGES_DIR; }

// Searches the generated texts for exact strings, so a change of layout in the generators must be
// matched here. The version passed is just "0", because no check in this test looks at it.
TEST(CommandPages, EveryOptionOfEveryRowIsNamed) {
    const std::string program = tintara::cli::ProgramManPage("0");
    const std::string bash = tintara::cli::BashCompletion();
    const std::string zsh = tintara::cli::ZshCompletion();
    // Without a row the loop below would pass having checked nothing.
    ASSERT_FALSE(Commands().empty());
    for (const CommandRow *row : Commands()) {
        SCOPED_TRACE(row->name);
        const std::string page = tintara::cli::CommandManPage(*row, "0");
        EXPECT_NE(program.find("\\fBtintara\\-" + Roff(row->name) + "\\fR(1)"), std::string::npos);
        EXPECT_NE(page.find(".SH NAME\ntintara\\-" + Roff(row->name) + " \\- "), std::string::npos);
        // The command's own case in each completion.
        const std::size_t bashCase = bash.find("    " + std::string(row->name) + ")\n");
        const std::size_t zshCase = zsh.find("    " + std::string(row->name) + ")\n");
        // Both positions must be real before they are used: substr throws when its start is npos.
        ASSERT_NE(bashCase, std::string::npos);
        ASSERT_NE(zshCase, std::string::npos);
        // Cuts from the command's label to the first ";;" after it, so an option that only another
        // command's case lists is not taken for this one's.
        const std::string bashLines = bash.substr(bashCase, bash.find(";;", bashCase) - bashCase);
        const std::string zshLines = zsh.substr(zshCase, zsh.find(";;", zshCase) - zshCase);
        ASSERT_FALSE(row->options.empty());
        for (const tintara::cli::OptionText &option : row->options) {
            // Builds the option's whole heading line. Names -a and --all with the value N would
            // give "\fB\-a\fR, \fB\-\-all\fR \fIN\fR".
            std::string names;
            for (const char *name : option.names)
                names += (names.empty() ? "" : ", ") + std::string("\\fB") + Roff(name) + "\\fR";
            if (option.value)
                names += " \\fI" + Roff(option.value) + "\\fR";
            // The newlines at both ends make this a match of the full line, so a missing alias,
            // another order of names or a leftover value fails.
            EXPECT_NE(page.find(".TP\n" + names + "\n"), std::string::npos) << names;
            for (const char *name : option.names) {
                // The spaces make it a whole-word search: " --in " is not found in " --in-place ".
                // The lists below are padded likewise, so their first and last words can match
                // too.
                const std::string word = " " + std::string(name) + " ";
                const std::size_t options = bashLines.find("options=\"");
                // 9 is the length of options=" and, below, 8 that of valued=".
                const std::string listed = " " + bashLines.substr(options + 9, bashLines.find('"', options + 9) - options - 9) + " ";
                EXPECT_NE(listed.find(word), std::string::npos) << name;
                const std::size_t valued = bashLines.find("valued=\"");
                const std::string takes = " " + bashLines.substr(valued + 8, bashLines.find('"', valued + 8) - valued - 8) + " ";
                // Checked both ways: an option with a value must be in the list, and a plain
                // switch must not be.
                EXPECT_EQ(takes.find(word) != std::string::npos, option.value != nullptr) << name;
                EXPECT_NE(zshLines.find("'" + std::string(name) + "["), std::string::npos) << name;
            }
        }
    }
}

// What the build installs is what the rows give, not an older copy.
TEST(CommandPages, TheBuildsFilesAreTheRowsPages) {
    for (const CommandRow *row : Commands()) {
        const std::string page = ReadFileBytes(PagesDir() + "/man1/tintara-" + row->name + ".1");
        // The built pages carry the real version, so it is passed here in place of "0".
        EXPECT_EQ(page, tintara::cli::CommandManPage(*row, TINTARA_VERSION_TEXT)) << row->name;
    }
    EXPECT_EQ(ReadFileBytes(PagesDir() + "/man1/tintara.1"), tintara::cli::ProgramManPage(TINTARA_VERSION_TEXT));
    EXPECT_EQ(ReadFileBytes(PagesDir() + "/bash/tintara"), tintara::cli::BashCompletion());
    EXPECT_EQ(ReadFileBytes(PagesDir() + "/zsh/_tintara"), tintara::cli::ZshCompletion());
}

// The words bash offers for a command line ending in the word being completed.
std::string Completions(const std::string &line, const ScratchDir &dir) {
    const std::string script = dir.Path("complete.sh");
    // The stub for complete lets the file be sourced without registering anything; the function is
    // then called directly. The line is pasted unquoted, so bash splits it at spaces: "tintara
    // correct --sk" gives three words and COMP_CWORD 2. Sorting makes the result independent of
    // the order of the offers.
    WriteFileBytes(script, "complete() { :; }\n"
                           "source " + PagesDir() + "/bash/tintara\n"
                           "COMP_WORDS=(" + line + ")\n"
                           "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
                           "_tintara\n"
                           "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n");
    RunResult run;
    // Runs inside the scratch folder so that relative file names complete there. Error output
    // joins the words, so a complaint from bash breaks the caller's comparison.
    const std::string command = "cd " + dir.Path("") + " && bash " + script + " > " + dir.Path("out") + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return ReadFileBytes(dir.Path("out"));
}

TEST(CommandPages, BashCompletesCommandsOptionsAndFiles) {
    if (access("/bin/bash", X_OK) != 0)
        GTEST_SKIP() << "no bash on this machine";
    ScratchDir dir;
    WriteFileBytes(dir.Path("scan.tif"), "");
    // The folder also holds complete.sh by now, so this shows too that files are not offered where
    // a command is due.
    EXPECT_EQ(Completions("tintara co", dir), "compare\ncorrect\n");
    EXPECT_EQ(Completions("tintara correct --sk", dir), "--skip-existing\n");
    EXPECT_EQ(Completions("tintara help fi", dir), "fit\n");
    // A value after an option that takes one, an operand elsewhere: files.
    EXPECT_EQ(Completions("tintara correct -p sc", dir), "scan.tif\n");
    EXPECT_EQ(Completions("tintara info sc", dir), "scan.tif\n");
}

} // namespace
