// Nothing is lost: an output appears only when complete, a failure leaves an
// earlier output as it was and no temporary file behind, an input is never
// overwritten by accident, and one failing file does not stop the others.
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

#include "ToolTestSupport.h"

namespace {

using namespace tooltest;

const std::string kOldOutput = "an earlier output that must survive";

TEST(FileSafety, OutputEqualToInputNeedsInPlace) {
    ScratchDir dir;
    Image image = RandomImage(16, 16, 8, 3, 1);
    const std::string input = dir.Path("scan.ppm");
    WritePnmDirect(input, image);
    const std::string original = ReadFileBytes(input);
    const std::string profile = ExampleProfile("example.ini");

    // The same file by its own name, through a hard link and through a
    // symbolic one.
    ASSERT_EQ(link(input.c_str(), dir.Path("alias.ppm").c_str()), 0);
    ASSERT_EQ(symlink("scan.ppm", dir.Path("link.ppm").c_str()), 0);
    for (const std::string &output : {input, dir.Path("alias.ppm"), dir.Path("link.ppm")}) {
        RunResult run = RunTool({"correct", "-p", profile, "-o", output, input});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("is the input itself; give --in-place"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFileBytes(input), original);
    }

    RunResult run = RunTool({"correct", "-p", profile, "--in-place", input});
    ASSERT_EQ(run.status, 0) << run.err;
    Image result;
    std::string error;
    ASSERT_TRUE(tintara::imageio::ReadPnmImage(input, result, error)) << error;
    EXPECT_EQ(result.pixels, ExportedPass(image, profile, false));
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"alias.ppm", "link.ppm", "scan.ppm"}));
}

// --in-place on a symbolic link corrects the file the link (or the chain of
// links) names, through a temporary beside that file, keeping its
// permissions; every link stays the link it was. A link that ends nowhere
// or goes round is refused with the reason, and a correction that fails
// leaves the file, the links and both folders as they were.
TEST(FileSafety, InPlaceThroughALinkCorrectsTheFileItNamesAndKeepsTheLink) {
    namespace fs = std::filesystem;
    struct Link {
        const char *at;   // inside the scratch folder
        const char *text; // what it points to, as written
    };
    struct Case {
        const char *name;
        std::vector<Link> links; // the first is the one given to correct
        const char *file;        // the file at the end, "" for none
        bool damaged;            // the file is a PNG cut short
        const char *refusal;     // the message's end when refused, after the given link's path
    };
    const Case cases[] = {
        {"a link to a file in the same folder", {{"here/link.ppm", "scan.ppm"}}, "here/scan.ppm", false, ""},
        {"a link to a file in another folder, by its full path", {{"here/link.ppm", "@there/scan.ppm"}},
         "there/scan.ppm", false, ""},
        {"a relative link into another folder", {{"here/link.ppm", "../there/scan.ppm"}}, "there/scan.ppm",
         false, ""},
        {"a chain of links across folders",
         {{"here/link.ppm", "../mid/hop.ppm"}, {"mid/hop.ppm", "@there/last.ppm"}, {"there/last.ppm", "scan.ppm"}},
         "there/scan.ppm", false, ""},
        {"a dangling link", {{"here/link.ppm", "../there/gone.ppm"}}, "", false,
         ": a link to @here/../there/gone.ppm, which does not exist"},
        {"a loop of links", {{"here/link.ppm", "loop.ppm"}, {"here/loop.ppm", "link.ppm"}}, "", false,
         ": a loop of links (or a chain of more than 40)"},
        {"a link to a damaged scan", {{"here/link.png", "../there/scan.png"}}, "there/scan.png", true, ""},
    };
    const std::string profile = ExampleProfile("example.ini");
    const Image image = RandomImage(24, 16, 8, 3, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        // '@' stands for the scratch folder.
        const auto at = [&](std::string text) {
            for (std::size_t i = text.find('@'); i != std::string::npos; i = text.find('@'))
                text.replace(i, 1, dir.Path(""));
            return text;
        };
        for (const char *folder : {"here", "there", "mid"})
            fs::create_directory(dir.Path(folder));
        const std::string file = *c.file ? dir.Path(c.file) : "";
        if (!file.empty()) {
            if (c.damaged) {
                WritePngDirect(file, image, PngLayout{});
                const std::string bytes = ReadFileBytes(file);
                WriteFileBytes(file, bytes.substr(0, bytes.size() * 2 / 3));
            } else {
                WritePnmDirect(file, image);
            }
            ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        }
        for (const Link &link : c.links)
            ASSERT_EQ(symlink(at(link.text).c_str(), dir.Path(link.at).c_str()), 0);
        const std::string before = file.empty() ? "" : ReadFileBytes(file);
        const auto tree = [&] {
            std::vector<std::string> names;
            for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir.Path("")))
                names.push_back(entry.path().lexically_relative(dir.Path("")).string());
            std::sort(names.begin(), names.end());
            return names;
        };
        const std::vector<std::string> entries = tree();

        const std::string given = dir.Path(c.links[0].at);
        RunResult run = RunTool({"correct", "-q", "-p", profile, "--in-place", given});
        for (const Link &link : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir.Path(link.at))) << link.at;
            EXPECT_EQ(fs::read_symlink(dir.Path(link.at)).string(), at(link.text)) << link.at;
        }
        // Nothing added or taken away anywhere: no temporary left, no file
        // made where a link pointed to nothing.
        EXPECT_EQ(tree(), entries);
        if (*c.refusal) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "tintara: " + given + at(c.refusal) + "\n");
            continue;
        }
        struct stat info;
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u) << std::oct << (info.st_mode & 07777);
        if (c.damaged) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(ReadFileBytes(file), before);
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        Image result;
        std::string error;
        ASSERT_TRUE(tintara::imageio::ReadPnmImage(file, result, error)) << error;
        EXPECT_EQ(result.pixels, ExportedPass(image, profile, false));
    }
}

// Two names of one file in one run in place (a link and the file it names,
// or two spellings of one path) are one output: the file is corrected once
// and the later name skipped, even with --again, which would otherwise
// correct it twice.
TEST(FileSafety, InPlaceTwoNamesOfOneFileCorrectItOnce) {
    struct Case {
        const char *name;
        const char *first, *second; // in the scratch folder's a/, which holds scan.ppm and link.ppm -> scan.ppm
    };
    const Case cases[] = {
        {"the file, then a link to it", "scan.ppm", "link.ppm"},
        {"a link, then the file it names", "link.ppm", "scan.ppm"},
        {"one path spelt two ways", "scan.ppm", "../a/./scan.ppm"},
    };
    const std::string profile = ExampleProfile("example.ini");
    const Image image = RandomImage(10, 6, 8, 3, 9);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ASSERT_EQ(mkdir(dir.Path("a").c_str(), 0755), 0);
        WritePnmDirect(dir.Path("a/scan.ppm"), image);
        ASSERT_EQ(symlink("scan.ppm", dir.Path("a/link.ppm").c_str()), 0);
        const std::string first = dir.Path("a/") + c.first, second = dir.Path("a/") + c.second;
        RunResult run = RunTool({"correct", "-q", "-p", profile, "--in-place", "--again", first, second});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "tintara: " + second + ": already written for an earlier input (as " + first + "); " +
                               second + " skipped\n" + "tintara: 1 corrected, 1 failed, 0 passed over\n");
        EXPECT_EQ(PixelsOf(dir.Path("a/scan.ppm")), ExportedPass(image, profile, false));
        EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("a/link.ppm")));
    }
}

// The output is made as a temporary file (which mkstemp creates as 0600)
// and renamed: a new output must still get what the umask allows, and a
// replaced one (an earlier output, or the input itself with --in-place)
// its own permissions.
TEST(FileSafety, OutputsGetTheUmasksPermissionsAndReplacedFilesKeepTheirs) {
    struct Case {
        const char *name;
        const char *umask;
        int existingMode; // of the file the output replaces; 0: none
        bool inPlace;
        int expectedMode;
    };
    const Case cases[] = {
        {"new file, umask 022", "022", 0, false, 0644},
        {"new file, umask 027", "027", 0, false, 0640},
        {"new file, umask 077", "077", 0, false, 0600},
        {"replaced output", "022", 0604, false, 0604},
        {"replaced output, read-only", "077", 0444, false, 0444},
        {"in place", "022", 0640, true, 0640},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string input = dir.Path("scan.ppm");
        const std::string output = c.inPlace ? input : dir.Path("out.ppm");
        WritePnmDirect(input, RandomImage(8, 8, 8, 3, 1));
        if (c.existingMode != 0) {
            if (!c.inPlace)
                WriteFileBytes(output, kOldOutput);
            ASSERT_EQ(chmod(output.c_str(), static_cast<mode_t>(c.existingMode)), 0);
        }
        std::vector<std::string> args = {"correct", "-q", "-p", ExampleProfile("example.ini")};
        if (c.inPlace)
            args.push_back("--in-place");
        else
            args.insert(args.end(), {"-o", output});
        args.push_back(input);
        RunResult run = RunTool(args, "", std::string("umask ") + c.umask + ";");
        ASSERT_EQ(run.status, 0) << run.err;
        struct stat info;
        ASSERT_EQ(stat(output.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(c.expectedMode)) << std::oct << (info.st_mode & 07777);
        EXPECT_NE(ReadFileBytes(output), kOldOutput);
    }
}

// Ctrl-C, SIGTERM and SIGHUP while the output is being made: the temporary
// file goes, an earlier output stays as it was, and the program ends by
// the signal. The input comes through a pipe held half full, so the signal
// always lands while the program waits for the rest of the image.
TEST(FileSafety, AnInterruptRemovesTheTemporaryAndKeepsTheOldOutput) {
    const Image image = RandomImage(1024, 1024, 8, 3, 7);
    ScratchDir source;
    WritePnmDirect(source.Path("scan.ppm"), image);
    const std::string bytes = ReadFileBytes(source.Path("scan.ppm"));
    const std::string profile = ExampleProfile("example.ini");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ScratchDir dir;
        const std::string output = dir.Path("out.ppm");
        WriteFileBytes(output, kOldOutput);
        int feed[2];
        ASSERT_EQ(pipe(feed), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet < 0 || dup2(feed[0], 0) < 0 || dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0)
                _exit(127);
            close(feed[1]);
            execl(TINTARA_PROGRAM, TINTARA_PROGRAM, "correct", "-q", "-j", "2", "-p", profile.c_str(), "-o",
                  output.c_str(), "-", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(feed[0]);
        std::signal(SIGPIPE, SIG_IGN); // a program that ended early fails the write, not the test
        // Most of the image: more than a band, so the output has begun.
        const std::size_t sent = bytes.size() * 3 / 4;
        ASSERT_EQ(write(feed[1], bytes.data(), sent), static_cast<ssize_t>(sent));
        bool begun = false;
        for (int wait = 0; wait < 1000 && !begun; ++wait) {
            for (const std::string &name : dir.Files())
                begun = begun || name.rfind(".out.ppm.tintara-", 0) == 0;
            if (!begun)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(begun) << "no temporary output appeared within 10 s";
        ASSERT_EQ(kill(child, signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(feed[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(ReadFileBytes(output), kOldOutput);
        EXPECT_EQ(dir.Files(), std::vector<std::string>{"out.ppm"});
    }
}

// The file-size limit makes the write itself fail part way through, in
// every format: the old output stays, no temporary is left, and the message
// names the output (not its temporary) and says that the file system took
// no more, whatever words the format's library had for it.
TEST(FileSafety, FailingWriteLeavesOldOutputUntouched) {
    for (const char *extension : {".ppm", ".tif", ".png", ".jpg"}) {
        SCOPED_TRACE(extension);
        ScratchDir dir;
        const std::string output = dir.Path(std::string("out") + extension);
        WritePnmDirect(dir.Path("in.ppm"), RandomImage(300, 300, 8, 3, 2));
        WriteFileBytes(output, kOldOutput);
        RunResult run = RunTool({"correct", "-p", ExampleProfile("example.ini"), "-o", output, dir.Path("in.ppm")},
                                "", "trap '' XFSZ; ulimit -f 64;");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "tintara: " + output + ": write failed: " + std::strerror(EFBIG) + "\n");
        EXPECT_EQ(ReadFileBytes(output), kOldOutput);
        EXPECT_EQ(dir.Files(), (std::vector<std::string>{"in.ppm", std::string("out") + extension}));
    }
}

struct Malformed {
    const char *name;
    const char *file;
    const char *expected; // in the message
};

void PrintTo(const Malformed &c, std::ostream *os) { *os << c.name; }

class MalformedInput : public ::testing::TestWithParam<Malformed> {};

// A damaged input gives a clear message naming it, no output and no
// temporary file, and an earlier output stays.
TEST_P(MalformedInput, ClearErrorAndNoOutput) {
    const Malformed &c = GetParam();
    ScratchDir dir;
    Image image = RandomImage(64, 64, 16, 3, 3);
    const std::string good = dir.Path("good");
    if (std::string(c.name).find("tiff") != std::string::npos) {
        TiffLayout layout;
        layout.compression = 8;
        WriteTiffDirect(good, image, layout);
    } else if (std::string(c.name).find("png") != std::string::npos) {
        WritePngDirect(good, image, {});
    } else {
        WritePnmDirect(good, image);
    }
    std::string bytes = ReadFileBytes(good);
    std::remove(good.c_str());
    const std::string name = c.name;
    if (name == "truncated_tiff" || name == "truncated_png" || name == "truncated_pnm")
        bytes.resize(bytes.size() * 2 / 3);
    else if (name == "forged_pnm_size")
        bytes = "P6\n1000000 1000000\n65535\n" + bytes.substr(bytes.size() / 2);
    else if (name == "corrupt_png_data" || name == "corrupt_tiff_data")
        for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    else if (name == "garbage")
        bytes = "this is not an image, only some text\n";
    else if (name == "empty")
        bytes.clear();
    WriteFileBytes(dir.Path(c.file), bytes);
    WriteFileBytes(dir.Path("out.tif"), kOldOutput);

    RunResult run = RunTool(
        {"correct", "-p", ExampleProfile("example.ini"), "-o", dir.Path("out.tif"), dir.Path(c.file)});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(std::string(c.file) + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(ReadFileBytes(dir.Path("out.tif")), kOldOutput);
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{c.file, "out.tif"}));
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedInput,
                         ::testing::Values(Malformed{"truncated_tiff", "bad.tif", "not a readable TIFF file"},
                                           Malformed{"corrupt_tiff_data", "bad.tif", "damaged TIFF"},
                                           Malformed{"truncated_png", "bad.png", "damaged PNG"},
                                           Malformed{"corrupt_png_data", "bad.png", "damaged PNG"},
                                           Malformed{"truncated_pnm", "bad.ppm", "truncated PPM"},
                                           Malformed{"forged_pnm_size", "bad.ppm", "truncated PPM"},
                                           Malformed{"garbage", "bad.tif", "not a TIFF, PNG, JPEG or PNM image"},
                                           Malformed{"empty", "bad.png", "empty file"}),
                         [](const ::testing::TestParamInfo<Malformed> &param) { return param.param.name; });

TEST(FileSafety, OneFailingInputDoesNotStopTheOthers) {
    ScratchDir dir;
    WritePnmDirect(dir.Path("a.ppm"), RandomImage(10, 10, 8, 3, 1));
    WriteFileBytes(dir.Path("b.ppm"), "P6\n10 10\n255\nshort");
    WritePnmDirect(dir.Path("c.ppm"), RandomImage(10, 10, 8, 3, 2));
    ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0755), 0);
    RunResult run =
        RunTool({"correct", "-q", "-p", ExampleProfile("example.ini"), "-o", dir.Path("out"), dir.Path("a.ppm"),
                 dir.Path("b.ppm"), dir.Path("c.ppm"), dir.Path("missing.ppm")});
    EXPECT_EQ(run.status, 1);
    // A line for each failure, and the summary at the end.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
    EXPECT_NE(run.err.find("\ntintara: 2 corrected, 2 failed, 0 passed over\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("b.ppm: truncated PPM"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("missing.ppm: cannot open for reading: No such file or directory\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(FileExists(dir.Path("out/a.ppm")));
    EXPECT_TRUE(FileExists(dir.Path("out/c.ppm")));
    EXPECT_FALSE(FileExists(dir.Path("out/b.ppm")));
}

// Tiled TIFFs of a few kilobytes whose tiles claim to be far wider than the
// image (found by fuzzing): one made the program abort asking for 103 GB,
// the other obtained 790 MB before refusing. Both are damage, and the inputs
// after them are still corrected.
TEST(FileSafety, TilesFarWiderThanTheImageAreRefusedAndTheOthersCorrected) {
    ScratchDir dir;
    ScratchDir out;
    WritePnmDirect(dir.Path("a.ppm"), RandomImage(10, 10, 8, 3, 1));
    WritePnmDirect(dir.Path("c.ppm"), RandomImage(10, 10, 8, 3, 2));
    const std::string seeds = TINTARA_TIFF_SEEDS_DIR;
    const std::string huge = seeds + "/tiled-huge-tile-width.tif";
    const std::string wide = seeds + "/tiled-tile-wider-than-image.tif";
    RunResult run = RunTool({"correct", "-q", "-p", ExampleProfile("example.ini"), "-o", out.Path(""),
                             dir.Path("a.ppm"), huge, wide, dir.Path("c.ppm")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tintara: " + huge +
                           ": damaged TIFF: tiles of 1073741833 x 16 pixels are far wider than the image "
                           "(4 x 1700)\n"
                           "tintara: " +
                           wide +
                           ": damaged TIFF: tiles of 65520 x 2048 pixels are far wider than the image "
                           "(4 x 1700)\n"
                           "tintara: 2 corrected, 2 failed, 0 passed over\n");
    // Nothing of the refused files, not even a temporary file.
    EXPECT_EQ(out.Files(), (std::vector<std::string>{"a.ppm", "c.ppm"}));
}

// The bound those two broke: the rows decoded of one row of tiles may reach
// past the image's right edge by 16 MiB in all. On an 8-bit image of 16 x
// 16 pixels in tiles 16 rows long that is 1 MiB a row: tiles 349 536
// pixels wide overhang by 1 048 560 bytes a row and are read, 16 pixels
// wider by 1 048 608 and are refused.
TEST(FileSafety, TilesOverhangingTheImageBy16MiBAreRead) {
    const Image image = RandomImage(16, 16, 8, 3, 4);
    const std::string profile = ExampleProfile("example.ini");
    for (const std::uint32_t tileWidth : {349536u, 349552u}) {
        SCOPED_TRACE(tileWidth);
        ScratchDir dir;
        TiffLayout layout;
        layout.tiled = true;
        layout.tileWidth = tileWidth;
        layout.tileLength = 16;
        layout.compression = 8; // deflate: the overhang costs the file nothing
        WriteTiffDirect(dir.Path("wide.tif"), image, layout);
        RunResult run = RunTool({"correct", "-q", "-p", profile, "-o", dir.Path("out.ppm"), dir.Path("wide.tif")});
        if (tileWidth == 349536u) {
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(PixelsOf(dir.Path("out.ppm")), ExportedPass(image, profile, false));
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "tintara: " + dir.Path("wide.tif") +
                                   ": damaged TIFF: tiles of 349552 x 16 pixels are far wider than the image "
                                   "(16 x 16)\n");
            EXPECT_EQ(dir.Files(), std::vector<std::string>{"wide.tif"});
        }
    }
}

// An interlaced PNG is decoded whole, so its header is weighed before any
// memory is obtained for it: in a file against what the file could hold
// (at least 16 MiB), on a pipe, whose size is unknown, against 256 MiB.
// A claim within the bound gets as far as the missing data.
TEST(FileSafety, InterlacedPngClaimsAreWeighedBeforeDecoding) {
    struct Case {
        const char *name;
        bool pipe;
        std::uint32_t side; // 16-bit RGBA: 8 bytes a pixel
        bool refused;       // by its header
    };
    const Case cases[] = {
        {"3.2 GB on a pipe", true, 20000, true},
        {"just over 256 MiB on a pipe", true, 5793, true},  // 268 470 792 bytes
        // (Not just under 256 MiB: the reader would obtain all of it.)
        {"over 16 MiB on a pipe", true, 1449, false},
        {"just over 16 MiB in a file", false, 1449, true},   // 16 796 808 bytes
        {"just under 16 MiB in a file", false, 1448, false}, // 16 773 632 bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string png = dir.Path("huge.png");
        WriteFileBytes(png, InterlacedPngHeader(c.side, c.side));
        // On a pipe: the program reads /dev/stdin, which is cat's pipe.
        std::string quoted = "'";
        for (char ch : png)
            quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        quoted += "'";
        RunResult run = c.pipe ? RunTool({"correct", "-q", "-p", ExampleProfile("example.ini"), "-o", "-", "-"},
                                         "/dev/stdin", "cat " + quoted + " |")
                               : RunTool({"correct", "-q", "-p", ExampleProfile("example.ini"), "-o", "-", "-"}, png);
        EXPECT_EQ(run.status, 1);
        const std::string claim = "image data cannot fill " + std::to_string(c.side) + " x " + std::to_string(c.side);
        if (c.refused)
            EXPECT_EQ(run.err, "tintara: standard input: damaged PNG: " + claim + " pixels\n");
        else
            EXPECT_EQ(run.err.find(claim), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("tintara: standard input: damaged PNG: "), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

// Two inputs whose outputs would be one file: the first is corrected, the
// later one is skipped with a message (never written over the first), and
// the inputs after it are still corrected.
TEST(FileSafety, TwoInputsForOneOutputTheLaterIsSkipped) {
    struct Case {
        const char *name;
        std::vector<std::string> inputs;  // the first two collide
        std::vector<std::string> options; // OUT stands for the scratch folder's out/
        std::string collision;            // the output both would write
    };
    const std::vector<Case> cases = {
        {"one name in two folders, into a folder", {"a/scan.ppm", "b/scan.ppm", "c.ppm"}, {"-o", "OUT"}, "out/scan.ppm"},
        {"two extensions, one format beside them", {"a/scan.ppm", "a/scan.pnm", "c.ppm"}, {"--format", "png"},
         "a/scan-corrected.png"},
    };
    const std::string profile = ExampleProfile("example.ini");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (const char *folder : {"a", "b", "out"})
            ASSERT_EQ(mkdir(dir.Path(folder).c_str(), 0755), 0);
        std::vector<Image> images;
        std::vector<std::string> args = {"correct", "-q", "-p", profile};
        for (const std::string &option : c.options)
            args.push_back(option == "OUT" ? dir.Path("out") : option);
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            images.push_back(RandomImage(9, 7, 8, 3, static_cast<std::uint32_t>(i + 1)));
            WritePnmDirect(dir.Path(c.inputs[i]), images.back());
            args.push_back(dir.Path(c.inputs[i]));
        }
        RunResult run = RunTool(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "tintara: " + dir.Path(c.collision) + ": already written for an earlier input; " +
                               dir.Path(c.inputs[1]) + " skipped\n" +
                               "tintara: 2 corrected, 1 failed, 0 passed over\n");
        EXPECT_EQ(PixelsOf(dir.Path(c.collision)), ExportedPass(images[0], profile, false));
        const std::string last = c.options.front() == "-o" ? "out/c.ppm" : "c-corrected.png";
        ASSERT_TRUE(FileExists(dir.Path(last))) << last;
    }
}

// An interlaced PNG and a progressive JPEG are decoded whole; from a pipe
// their size is unknown, so a header claiming more than 256 MiB of samples
// is refused before anything is obtained for it, as the same bytes in a
// file are for claiming more than the file could fill. Within the bound,
// data that ends early is damage on a pipe as in a file.
TEST(FileSafety, WholeImagesOnAPipeAreBoundedAndTheirDamageIsTheFilesDamage) {
    ScratchDir dir;
    // Found by fuzzing: 392 bytes claiming 2555 x 65026 pixels took 645 MB
    // from a pipe and were corrected as grey.
    const std::string claims = std::string(TINTARA_JPEG_SEEDS_DIR) + "/progressive-claims-2555x65026.jpg";
    const auto jpegOfSize = [&](const std::string &name, std::uint16_t width, std::uint16_t height) {
        std::string bytes = ReadFileBytes(claims);
        const std::size_t frame = bytes.find("\xff\xc2");
        EXPECT_NE(frame, std::string::npos);
        const char size[4] = {char(height >> 8), char(height & 0xff), char(width >> 8), char(width & 0xff)};
        bytes.replace(frame + 5, 4, std::string(size, 4));
        WriteFileBytes(dir.Path(name), bytes);
        return dir.Path(name);
    };
    const auto pngOfSize = [&](const std::string &name, std::uint32_t width, std::uint32_t height) {
        WriteFileBytes(dir.Path(name), InterlacedPngHeader(width, height)); // 8 bytes a pixel
        return dir.Path(name);
    };
    // 256 MiB is 4096 x 8192 pixels of the PNG, 8192 x 10922.67 of the JPEG.
    struct Case {
        std::string file, piped, named;
    } cases[] = {
        {pngOfSize("huge.png", 20000, 20000), "damaged PNG: image data cannot fill 20000 x 20000 pixels", ""},
        {pngOfSize("beyond.png", 4096, 8193), "damaged PNG: image data cannot fill 4096 x 8193 pixels", ""},
        {pngOfSize("within.png", 4096, 8192), "damaged PNG: IDAT: incorrect header check",
         "damaged PNG: image data cannot fill 4096 x 8192 pixels"},
        {claims, "damaged JPEG: image data cannot fill 2555 x 65026 pixels", ""},
        {jpegOfSize("beyond.jpg", 8192, 10923), "damaged JPEG: image data cannot fill 8192 x 10923 pixels", ""},
        {jpegOfSize("within.jpg", 8192, 10922), "damaged JPEG: Corrupt JPEG data: premature end of data segment",
         "damaged JPEG: image data cannot fill 8192 x 10922 pixels"},
        {jpegOfSize("small.jpg", 48, 64), "damaged JPEG: Corrupt JPEG data: premature end of data segment", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        RunResult piped =
            RunToolOnPipe({"correct", "-q", "-p", ExampleProfile("example.ini"), "-o", "-", "-"}, c.file);
        EXPECT_EQ(piped.status, 1);
        EXPECT_EQ(piped.err, "tintara: standard input: " + c.piped + "\n");
        EXPECT_TRUE(piped.out.empty());
        RunResult named = RunTool({"correct", "-q", "-p", ExampleProfile("example.ini"), "-o", "-", c.file});
        EXPECT_EQ(named.status, 1);
        EXPECT_EQ(named.err, "tintara: " + c.file + ": " + (c.named.empty() ? c.piped : c.named) + "\n");
    }
}

TEST(FileSafety, DefaultOutputNameIsBesideTheInput) {
    ScratchDir dir;
    WritePnmDirect(dir.Path("scan.ppm"), RandomImage(10, 10, 8, 3, 1));
    RunResult run =
        RunTool({"correct", "-p", ExampleProfile("example.ini"), "--format", "png", dir.Path("scan.ppm")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"scan-corrected.png", "scan.ppm"}));
}

} // namespace
