/*
 * Pins down the exact text of trace lines, first by formatting into a local buffer and then by
 * sending messages through DebugTrace while a TraceCapture records them. The tick of a captured
 * line varies from run to run, so those tests parse the line or compare only its message.
 */
#include <gtest/gtest.h>

#include <string>

#include "TraceCapture.h"
#include "trace/DebugTrace.h"
#include "trace/TraceLine.h"

using tintara::test::ParseTraceLine;
using tintara::test::TraceCapture;

TEST(Trace, LineFormIsNewlineModuleMessageAndTick) {
    char line[tintara::kTraceBufferSize];
    std::size_t len = tintara::FormatTraceLine(line, sizeof line, "In PrepareLinearTable", 5000);
    // The string is built from the returned length, so a wrong length fails the test as well as
    // wrong text.
    EXPECT_EQ(std::string(line, len), "\nTintara.dll: In PrepareLinearTable <5000>");
}

TEST(Trace, TickAbove2To31PrintsUnsigned) {
    char line[tintara::kTraceBufferSize];
    std::size_t len = tintara::FormatTraceLine(line, sizeof line, "x", 0xFFFFFFFFu);
    // A signed conversion would print this tick as -1.
    EXPECT_EQ(std::string(line, len), "\nTintara.dll: x <4294967295>");
}

TEST(Trace, MessageWithoutDirectivesPassesUnchangedAndEmptyPathYieldsNothing) {
    TraceCapture capture;
    DebugTrace("In PrepareLinearTable");
    DebugTrace("Color Match Profile Name =%s", "");
    std::vector<std::string> lines = capture.Lines();
    // An ASSERT, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    std::string message;
    unsigned long tick = 0;
    ASSERT_TRUE(ParseTraceLine(lines[0], &message, &tick)) << lines[0];
    EXPECT_EQ(message, "In PrepareLinearTable");
    ASSERT_TRUE(ParseTraceLine(lines[1], &message, &tick)) << lines[1];
    EXPECT_EQ(message, "Color Match Profile Name =");
}

TEST(Trace, PercentSignsInAnArgumentAreNotDirectives) {
    TraceCapture capture;
    DebugTrace("Color Match Profile Name =%s", "/scans/%s%n%d.ini");
    // If the finished message were used as a format again, the %s, %n and %d from the path would
    // be taken as directives with no arguments behind them.
    EXPECT_EQ(capture.Messages(), std::vector<std::string>{"Color Match Profile Name =/scans/%s%n%d.ini"});
}

TEST(Trace, OverlongMessageIsCutToTheBuffers) {
    TraceCapture capture;
    std::string path(5000, 'p');
    DebugTrace("Color Match Profile Name =%s", path.c_str());
    std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // One character less than the buffer holds, which leaves room for the terminating null.
    EXPECT_EQ(lines[0].size(), tintara::kTraceBufferSize - 1);
    // The message keeps its first 511 characters; the line is cut after them.
    const std::string start = "\nTintara.dll: Color Match Profile Name =ppp";
    EXPECT_EQ(lines[0].compare(0, start.size(), start), 0);
    // Ending in the path's letter shows that the closing tick was cut off too.
    EXPECT_EQ(lines[0].back(), 'p');
}
