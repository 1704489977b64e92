// The progress bar: drawn on standard error while an image of 4 megapixels
// (2^22 pixels) or more is corrected, only when standard error is a
// terminal, never with --quiet; cleared when the image is done.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ToolTestSupport.h"

namespace {

using namespace tooltest;

TEST(ProgressBar, DrawnForLargeImagesOnATerminalOnly) {
    struct Case {
        const char *name;
        std::uint32_t height; // of 2048 pixels a row
        bool quiet;
        bool onTerminal;
        bool drawn;
    };
    const Case cases[] = {
        {"4 megapixels", 2048, false, true, true},
        {"one row fewer", 2047, false, true, false},
        {"--quiet", 2048, true, true, false},
        {"standard error in a file", 2048, false, false, false},
    };
    const std::string full = "scan.ppm [" + std::string(30, '#') + "] 100%";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WritePnmDirect(dir.Path("scan.ppm"), RandomImage(2048, c.height, 8, 3, 1));
        std::vector<std::string> args = {"correct", "-p", ExampleProfile("example.ini"), "-o", dir.Path("out.ppm")};
        if (c.quiet)
            args.push_back("-q");
        args.push_back(dir.Path("scan.ppm"));
        RunResult run;
        try {
            run = c.onTerminal ? RunToolOnTerminal(args, "", TerminalStream::Errors) : RunTool(args);
        } catch (const std::runtime_error &failure) {
            // A build container may have no pseudo-terminals to give.
            if (std::string(failure.what()).find("pseudo-terminal") != std::string::npos)
                GTEST_SKIP() << failure.what();
            throw;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        if (!c.drawn) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        // The last drawing is the full bar; then the line is cleared.
        const std::size_t at = run.err.rfind("\r" + full);
        ASSERT_NE(at, std::string::npos) << run.err;
        const std::size_t clear = run.err.find('\r', at + 1);
        ASSERT_NE(clear, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find_first_not_of(' ', clear + 1), run.err.size() - 1) << run.err;
        EXPECT_EQ(run.err.back(), '\r');
    }
}

} // namespace
