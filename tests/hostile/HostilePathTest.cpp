// Profile paths from a careless or hostile host: huge, full of format
// directives, or naming something that is not a readable regular file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineState.h"
#include "FifoGuard.h"
#include "TempProfile.h"
#include "TraceCapture.h"
#include "EngineInternals.h"

using tintara::test::Fields;


using tintara::hostile::ExampleProfile;
using tintara::hostile::ExpectSameState;
using tintara::hostile::FinishesWithoutAWriter;
using tintara::test::TempDir;
using tintara::test::TraceCapture;

namespace {

// The trace line of the path message: the line buffer holds 511
// characters, of which the prefix and the message text take 40.
std::string ProfileNameLine(const std::string &path) {
    // The prefix takes 40 characters, line feed included, so at most 471 characters of the path
    // remain; substr keeps a shorter path whole.
    const std::string start = "\nTintara.dll: Color Match Profile Name =";
    return start + path.substr(0, 511 - start.size());
}

// Gives exactly length characters: whole units are appended until the text is long enough, then
// the surplus is cut. The unit must not be empty, or the loop would not end.
std::string Repeat(const std::string &unit, std::size_t length) {
    std::string text;
    while (text.size() < length)
        text += unit;
    text.resize(length);
    return text;
}

const std::vector<std::string> kFailedLoadTail = {"Load Color match data", "In LoadTintaraData",
                                                  "OpenFile Failed!", "Out SetTintaraFileName"};

// With fewer than n messages they are returned as they are, since end() - n would lie before the
// beginning; the comparison then fails as an ordinary mismatch.
std::vector<std::string> Tail(const std::vector<std::string> &messages, std::size_t n) {
    return messages.size() < n ? messages : std::vector<std::string>(messages.end() - n, messages.end());
}

} // namespace

TEST(HostilePath, TenThousandPercentSignsAreTextAndCutToTheLine) {
    // Both paths hold 10000 characters. Used as a format, %% would shrink to one sign and %s or %n
    // would take arguments that nobody passed, so equality with the plain text shows that the path
    // is copied.
    for (const std::string &path : {std::string(10000, '%'), Repeat("%s%n%x%p%%", 10000)}) {
        SCOPED_TRACE(path.substr(0, 12));
        CTintaraEngine engine;
        TraceCapture trace;
        engine.SetTintaraFileName(path.c_str());
        EXPECT_EQ(Fields(engine).m_strProfile, path);
        EXPECT_EQ(Fields(engine).m_bReady, 0); // longer than any path the system opens
        const std::vector<std::string> lines = trace.Lines();
        // Seven lines: the entry, the path, the matrix allocation and the four of kFailedLoadTail.
        // The assertion ends the test before lines[1] is read from a trace too short for it.
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[1].size(), 511u);
        EXPECT_EQ(lines[1], ProfileNameLine(path));
        const std::vector<std::string> messages = trace.Messages();
        EXPECT_EQ(messages[0], "In SetTintaraFileName");
        EXPECT_EQ(Tail(messages, 4), kFailedLoadTail);
    }
}

TEST(HostilePath, ProfilesUnderPercentNamesLoadAndTraceTheirPathAsItStands) {
    TempDir dir;
    // One directory named with directives, and a path near the system's
    // limit made of nested directories named with percent signs.
    std::string shortDir = dir.Path() + "/%s%n%d%%";
    std::string longDir = dir.Path();
    // Each pass adds 201 characters, so the directory ends between 3800 and 4000 and the file name
    // brings the path to at most 4012, below the 4096 that Linux allows. A single name may have
    // 255, hence the pieces of 200.
    while (longDir.size() < 3800)
        longDir += "/" + std::string(200, '%');
    for (const std::string &where : {shortDir, longDir}) {
        SCOPED_TRACE(where.size());
        std::filesystem::create_directories(where);
        const std::string path = where + "/profile.ini";
        {
            std::FILE *out = std::fopen(path.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            const std::string text = ExampleProfile();
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
        CTintaraEngine engine, expected;
        TraceCapture trace;
        // This engine goes first because one capture serves both: the second line checked below
        // must be the one with the percent-named path.
        engine.SetTintaraFileName(path.c_str());
        expected.SetTintaraFileName(dir.Write("plain.ini", ExampleProfile()).c_str());
        ASSERT_EQ(Fields(engine).m_bReady, 1);
        ExpectSameState(engine, expected);
        const std::vector<std::string> lines = trace.Lines();
        ASSERT_GE(lines.size(), 2u);
        // Up to 471 characters the path fits behind the prefix and the message can be compared
        // whole.
        if (path.size() <= 511 - 40)
            EXPECT_EQ(trace.Messages()[1], "Color Match Profile Name =" + path);
        else
            EXPECT_EQ(lines[1], ProfileNameLine(path));
    }
}

// As root, permission bits do not make a file unreadable, so refusal is
// shown with directory entries that cannot be opened as a regular file;
// the permission case runs only for other users.
TEST(HostilePath, EntriesThatAreNoReadableRegularFileAreRefused) {
    TempDir dir;
    const std::string good = dir.Write("good.ini", ExampleProfile());
    const std::string fifo = dir.Path() + "/fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(symlink((dir.Path() + "/missing.ini").c_str(), (dir.Path() + "/dangling.ini").c_str()), 0);
    // Two links that name each other: resolving either one fails, as the chain has no end.
    ASSERT_EQ(symlink("loop-b.ini", (dir.Path() + "/loop-a.ini").c_str()), 0);
    ASSERT_EQ(symlink("loop-a.ini", (dir.Path() + "/loop-b.ini").c_str()), 0);
    const std::string socketPath = dir.Path() + "/socket.ini";
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    // A socket's path holds at most 107 bytes, less than a temporary
    // directory's may take: it is bound through the directory's descriptor.
    const int dirFd = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
    const std::string bindPath = "/proc/self/fd/" + std::to_string(dirFd) + "/socket.ini";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, since the copy below also takes the terminating NUL.
    ASSERT_LT(bindPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, bindPath.c_str(), bindPath.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(dirFd);

    // /dev/zero and /dev/null can be opened for reading, the first without an end and the second
    // empty, so a mere test whether opening works would accept them.
    const std::vector<std::string> entries = {dir.Path(),
                                              fifo,
                                              dir.Path() + "/dangling.ini",
                                              dir.Path() + "/loop-a.ini",
                                              socketPath,
                                              "/dev/zero",
                                              "/dev/null",
                                              dir.Path() + "/missing.ini",
                                              ""};
    for (const std::string &entry : entries) {
        SCOPED_TRACE(entry);
        CTintaraEngine engine, before;
        {
            // This capture ends with the block, so that the next one holds only the messages of
            // the refused activation.
            TraceCapture quiet;
            engine.SetTintaraFileName(good.c_str());
            before.SetTintaraFileName(good.c_str());
        }
        TraceCapture trace;
        // The guard waits for its worker thread before it returns, so the engine can be read here
        // afterwards. The FIFO is passed for every entry but matters only where the entry is the
        // FIFO itself.
        EXPECT_TRUE(FinishesWithoutAWriter([&] { engine.SetTintaraFileName(entry.c_str()); }, fifo))
            << "the open test waited for a writer";
        EXPECT_EQ(Tail(trace.Messages(), 4), kFailedLoadTail);
        // A refused profile clears the ready flag and leaves the matrix, polynomials and tables of
        // the good one; clearing the flag in the reference engine gives just that state.
        Fields(before).m_bReady = 0;
        ExpectSameState(engine, before);
    }
    close(sock);
}

TEST(HostilePath, FileWithoutReadPermissionIsRefused) {
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, which reads a file whatever its permission bits; "
                        "refusal of unreadable entries is covered by the non-regular entries";
    TempDir dir;
    const std::string path = dir.Write("locked.ini", ExampleProfile());
    // The permissions go only after the content is written, so the profile itself is valid and the
    // refusal comes from the locked file.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    CTintaraEngine engine;
    TraceCapture trace;
    engine.SetTintaraFileName(path.c_str());
    EXPECT_EQ(Fields(engine).m_bReady, 0);
    EXPECT_EQ(Tail(trace.Messages(), 4), kFailedLoadTail);
}
