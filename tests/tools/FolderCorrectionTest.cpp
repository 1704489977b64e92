// tintara correct on many files: folders walked with -r, progress and a
// summary, outputs that exist and are newer passed over with
// --skip-existing, and the summary as JSON.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ToolTestSupport.h"

namespace {

using namespace tooltest;

// scans/: two scans (one in a subfolder), the output of an earlier run
// beside the first, a note and a hidden temporary, as a scanning folder
// holds them.
void WriteScanFolder(const ScratchDir &dir) {
    ASSERT_EQ(mkdir(dir.Path("scans").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.Path("scans/film").c_str(), 0755), 0);
    WritePnmDirect(dir.Path("scans/a.ppm"), RandomImage(6, 4, 8, 3, 1));
    WritePngDirect(dir.Path("scans/film/b.png"), RandomImage(5, 3, 16, 3, 2), {});
    WritePnmDirect(dir.Path("scans/a-corrected.ppm"), RandomImage(6, 4, 8, 3, 3));
    WriteFileBytes(dir.Path("scans/notes.txt"), "exposure +1\n");
    WriteFileBytes(dir.Path("scans/.a.ppm.tintara-x1Y2z3"), "P6\n");
}

// Sets a file's modification time, seconds after the epoch.
void SetTime(const std::string &path, long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(FolderCorrection, AFolderIsWalkedWithItsSubfolders) {
    ScratchDir dir;
    WriteScanFolder(dir);
    const std::string earlier = ReadFileBytes(dir.Path("scans/a-corrected.ppm"));
    RunResult run = RunTool({"correct", "-p", ExampleProfile("example.ini"), "-r", dir.Path("scans")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The earlier output is the first scan's output, not a scan: it is
    // replaced, and not corrected into a-corrected-corrected.ppm.
    EXPECT_EQ(run.err, "tintara: [1/2] " + dir.Path("scans/a.ppm") + "\n" +
                           "tintara: [2/2] " + dir.Path("scans/film/b.png") + "\n" +
                           "tintara: 2 corrected, 0 failed, 0 passed over\n");
    EXPECT_NE(ReadFileBytes(dir.Path("scans/a-corrected.ppm")), earlier);
    EXPECT_TRUE(FileExists(dir.Path("scans/film/b-corrected.png")));
    EXPECT_FALSE(FileExists(dir.Path("scans/a-corrected-corrected.ppm")));

    // Into an output folder, the tree is kept; -q keeps only the summary.
    // The first run's outputs are among the scans there, and record their
    // correction: --again takes them too.
    run = RunTool({"correct", "-q", "--again", "-p", ExampleProfile("example.ini"), "-r", "-o", dir.Path("out"),
                   dir.Path("scans")});
    EXPECT_EQ(run.status, 1) << run.err; // no folder out: each output's own error
    ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0755), 0);
    run = RunTool({"correct", "-q", "--again", "-p", ExampleProfile("example.ini"), "-r", "-o", dir.Path("out"),
                   dir.Path("scans")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "tintara: 4 corrected, 0 failed, 0 passed over\n");
    for (const char *name : {"out/a.ppm", "out/a-corrected.ppm", "out/a-corrected-corrected.ppm",
                             "out/film/b.png"})
        EXPECT_EQ(FileExists(dir.Path(name)), std::string(name) != "out/a-corrected-corrected.ppm") << name;
}

TEST(FolderCorrection, AFolderWithoutRecursiveIsRefused) {
    ScratchDir dir;
    WriteScanFolder(dir);
    RunResult run = RunTool({"correct", "-p", ExampleProfile("example.ini"), dir.Path("scans")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "tintara: " + dir.Path("scans") + ": is a folder; give -r to correct the images in it\n");
    EXPECT_FALSE(FileExists(dir.Path("scans/film/b-corrected.png")));
}

// An output newer than its input is passed over; one older, or as old, is
// made again, and without --skip-existing every one is.
TEST(FolderCorrection, SkipExistingPassesOverNewerOutputs) {
    ScratchDir dir;
    WritePnmDirect(dir.Path("new.ppm"), RandomImage(6, 4, 8, 3, 1));
    WritePnmDirect(dir.Path("old.ppm"), RandomImage(6, 4, 8, 3, 2));
    WritePnmDirect(dir.Path("same.ppm"), RandomImage(6, 4, 8, 3, 3));
    for (const char *name : {"new-corrected.ppm", "old-corrected.ppm", "same-corrected.ppm"})
        WriteFileBytes(dir.Path(name), "left alone");
    SetTime(dir.Path("new.ppm"), 1000000000);
    SetTime(dir.Path("new-corrected.ppm"), 1000000001);
    SetTime(dir.Path("old.ppm"), 1000000001);
    SetTime(dir.Path("old-corrected.ppm"), 1000000000);
    SetTime(dir.Path("same.ppm"), 1000000000);
    SetTime(dir.Path("same-corrected.ppm"), 1000000000);
    const std::vector<std::string> args = {"correct", "-p", ExampleProfile("example.ini"), "--skip-existing",
                                           "--json", dir.Path("new.ppm"), dir.Path("old.ppm"), dir.Path("same.ppm")};
    RunResult run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(dir.Path("new-corrected.ppm")), "left alone");
    EXPECT_NE(ReadFileBytes(dir.Path("old-corrected.ppm")), "left alone");
    EXPECT_NE(ReadFileBytes(dir.Path("same-corrected.ppm")), "left alone");
    EXPECT_NE(run.err.find("tintara: " + dir.Path("new-corrected.ppm") + ": exists and is newer than " +
                           dir.Path("new.ppm") + "; passed over\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\ntintara: 2 corrected, 0 failed, 1 passed over\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "{\"corrected\": 2, \"failed\": 0, \"passed_over\": 1,\n \"files\": [\n"
                       "  {\"input\": \"" + dir.Path("new.ppm") + "\", \"output\": \"" + dir.Path("new-corrected.ppm") +
                       "\", \"outcome\": \"passed over\", \"message\": \"" + dir.Path("new-corrected.ppm") +
                       ": exists and is newer than " + dir.Path("new.ppm") + "\"},\n"
                       "  {\"input\": \"" + dir.Path("old.ppm") + "\", \"output\": \"" + dir.Path("old-corrected.ppm") +
                       "\", \"outcome\": \"corrected\", \"message\": null},\n"
                       "  {\"input\": \"" + dir.Path("same.ppm") + "\", \"output\": \"" +
                       dir.Path("same-corrected.ppm") + "\", \"outcome\": \"corrected\", \"message\": null}]}\n");

    // Without the flag the newer output is made again.
    WriteFileBytes(dir.Path("new-corrected.ppm"), "left alone");
    SetTime(dir.Path("new-corrected.ppm"), 2000000000);
    run = RunTool({"correct", "-q", "-p", ExampleProfile("example.ini"), dir.Path("new.ppm")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ReadFileBytes(dir.Path("new-corrected.ppm")), "left alone");
}

// The summary goes to standard output only where no image does.
TEST(FolderCorrection, JsonSummaryAndImageDataDoNotShareStandardOutput) {
    ScratchDir dir;
    WritePnmDirect(dir.Path("a.ppm"), RandomImage(6, 4, 8, 3, 1));
    RunResult run = RunTool({"correct", "-p", ExampleProfile("example.ini"), "--json", "-o", "-", dir.Path("a.ppm")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--json writes the summary to standard output, where the image would go"),
              std::string::npos)
        << run.err;
}

} // namespace
