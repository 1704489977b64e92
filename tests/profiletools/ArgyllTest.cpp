// The version 2 export as Argyll reads it: iccdump takes it apart, and
// profcheck applies it to the measurements a fit was made from. Skipped
// where Argyll's programs are not installed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TempProfile.h"

namespace {

struct ProgramRun {
    int status = -1;
    std::string out; // standard output and error together
};

std::string Quoted(const std::string &arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ProgramRun Execute(const std::vector<std::string> &args) {
    std::string command;
    for (const std::string &arg : args)
        command += (command.empty() ? "" : " ") + Quoted(arg);
    command += " 2>&1";
    ProgramRun run;
    std::FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, got);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool OnPath(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The number after "label" in text, or -1.
double NumberAfter(const std::string &text, const std::string &label) {
    std::size_t at = text.find(label);
    return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + label.size(), nullptr);
}

std::string Sample(const std::string &name) { return std::string(TINTARA_EXAMPLES_DIR) + "/samples/" + name; }

TEST(Argyll, ReadsTheVersion2ExportAndFindsItTrueToTheMeasurements) {
    if (!OnPath("iccdump") || !OnPath("profcheck"))
        GTEST_SKIP() << "Argyll's iccdump and profcheck are not installed (Debian: argyll)";
    tintara::test::TempDir dir;
    const std::string ti3 = dir.Path() + "/it8.ti3";
    const std::string profile = dir.Path() + "/it8.ini";
    const std::string icc = dir.Path() + "/it8.icc";
    // Ten terms rather than the cross-validated choice: a few seconds.
    ProgramRun fit = Execute({TINTARA_PROGRAM, "fit", "--chart", "it8", "--reference", Sample("it8-reference.txt"),
                       "--corners", "107.63,105.13,683.62,109.15,681.11,468.2,105.13,464.18", "--space", "prophoto", "--terms", "10",
                       "--save-measurements", ti3, "-o", profile, Sample("it8-scan.tif")});
    ASSERT_EQ(fit.status, 0) << fit.out;
    ProgramRun exported = Execute({TINTARA_PROGRAM, "icc", "--version", "2", "-o", icc, profile});
    ASSERT_EQ(exported.status, 0) << exported.out;

    ProgramRun dump = Execute({"iccdump", "-v3", icc});
    EXPECT_EQ(dump.status, 0) << dump.out;
    EXPECT_NE(dump.out.find("Version      = 2.4"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("Lut16"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("TextDescription"), std::string::npos) << dump.out;
    EXPECT_EQ(dump.out.find("Error"), std::string::npos) << dump.out;

    // The ICC maps the scanner RGB of each patch (0..100 in the .ti3) to
    // the connection space; profcheck compares that with the patch's
    // reference, in CIE76.
    ProgramRun check = Execute({"profcheck", "-v", ti3, icc});
    ASSERT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(NumberAfter(check.out, "No of test patches = "), 288.0) << check.out;
    double average = NumberAfter(check.out, "avg. = ");
    EXPECT_GE(average, 0.0) << check.out;
    EXPECT_LT(average, 2.0) << check.out;
    std::printf("profcheck: max %.3f, avg %.3f dE76\n", NumberAfter(check.out, "max. = "), average);
}

} // namespace
