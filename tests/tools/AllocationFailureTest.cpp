// Memory running out anywhere in a file's correction (reader, workers,
// writer, on any thread) becomes that file's error: the output is not
// written, no exception escapes, and the next file is corrected as usual.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <memory>
#include <string>
#include <vector>

#include "CountingAllocator.h"
#include "ToolTestSupport.h"
#include "filecorrect/FileCorrector.h"

namespace {

using namespace tooltest;
namespace imageio = tintara::imageio;
namespace filecorrect = tintara::filecorrect;

// Far more allocations than one small file's correction makes.
constexpr std::uint64_t kMaxAllocations = 100000;

TEST(AllocationFailure, EachFailedAllocationBecomesTheFilesError) {
    ScratchDir dir;
    // Planar tiles cut by both edges, so the reader's block and tile buffers
    // are used, and an alpha channel, so the workers' scratch buffers are.
    const Image image = RandomImage(45, 37, 16, 4, 5);
    TiffLayout layout;
    layout.tiled = true;
    layout.planar = true;
    layout.compression = COMPRESSION_ADOBE_DEFLATE;
    layout.extraKinds = {EXTRASAMPLE_UNASSALPHA};
    const std::string input = dir.Path("in.tif");
    const std::string output = dir.Path("out.tif");
    WriteTiffDirect(input, image, layout);

    std::vector<std::unique_ptr<tintara::Engine>> engines;
    std::string error;
    ASSERT_TRUE(filecorrect::ActivateEngines(ExampleProfile("example.ini"), 2, engines, error)) << error;
    std::vector<const tintara::Engine *> workers;
    for (auto &engine : engines)
        workers.push_back(engine.get());
    filecorrect::FileOptions options;
    options.quiet = true;
    // Not the metadata step: Exiv2 0.27 keeps a lock held when an
    // allocation fails inside its TIFF encoder, so the next file would
    // wait for ever. The step has tests of its own (ArchiveMetadataTest).
    options.carryMetadata = false;
    filecorrect::FileCorrector corrector(workers, options);

    ASSERT_TRUE(corrector.Correct(input, output, error)) << error;
    const std::string expected = ReadFileBytes(output);
    std::remove(output.c_str());

    std::uint64_t refusals = 0, outOfMemory = 0, n = 1;
    for (; n <= kMaxAllocations; ++n) {
        error.clear();
        alloc::FailAllocation(n);
        const bool corrected = corrector.Correct(input, output, error);
        const bool failed = alloc::StopFailing();
        if (corrected) {
            // An allocation that may fail without harm (or none reached).
            EXPECT_EQ(ReadFileBytes(output), expected) << "allocation " << n;
            std::remove(output.c_str());
            if (!failed)
                break;
            continue;
        }
        ++refusals;
        EXPECT_TRUE(failed) << "allocation " << n << ": " << error;
        EXPECT_TRUE(error.rfind(input + ": ", 0) == 0 || error.rfind(output + ": ", 0) == 0)
            << "allocation " << n << ": " << error;
        if (error.find("out of memory") != std::string::npos)
            ++outOfMemory;
        ASSERT_EQ(dir.Files(), std::vector<std::string>{"in.tif"}) << "allocation " << n << ": " << error;
    }
    EXPECT_LE(n, kMaxAllocations) << "the correction never got past the failing allocations";
    RecordProperty("allocations", static_cast<int>(n));
    EXPECT_GT(refusals, 0u);
    EXPECT_GT(outOfMemory, 0u);

    // The next file is corrected as if nothing had happened.
    ASSERT_TRUE(corrector.Correct(input, output, error)) << error;
    EXPECT_EQ(ReadFileBytes(output), expected);
}

} // namespace
