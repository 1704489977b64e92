// The image I/O pools built on the ordered pool: what an encoder or decoder
// throws ends the file the same way for one worker and for many. The
// encoder says "out of memory" only when memory ran out, and the exception's
// own message otherwise; the prefetcher throws the decoder's exception on
// the reading thread, as decoding there would.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageio/BlockPrefetcher.h"
#include "imageio/OrderedEncoder.h"

namespace {

namespace imageio = tintara::imageio;

enum class Thrown { Nothing, OutOfMemory, RuntimeError };

// One row serves both tests: message is compared with the encoder's error and also with the text
// taken from what the prefetcher throws.
struct FailureCase {
    const char *name;
    std::uint32_t failAt;
    Thrown thrown;
    const char *message; // the encoder's error
};

// Pieces are numbered 0 to 8, so a failAt of 9 matches no piece and that row runs to the end.
constexpr std::uint32_t kPieces = 9;
const FailureCase kFailureCases[] = {
    {"none", kPieces, Thrown::Nothing, ""},
    {"first, out of memory", 0, Thrown::OutOfMemory, "out of memory"},
    {"middle, out of memory", 4, Thrown::OutOfMemory, "out of memory"},
    {"last, out of memory", 8, Thrown::OutOfMemory, "out of memory"},
    {"first, runtime error", 0, Thrown::RuntimeError, "piece 0 is damaged"},
    {"middle, runtime error", 4, Thrown::RuntimeError, "piece 4 is damaged"},
    {"last, runtime error", 8, Thrown::RuntimeError, "piece 8 is damaged"},
};

// Called from the work callbacks of both tests. The index goes into the runtime error's text, so
// the message also shows which piece failed: index 4 gives "piece 4 is damaged".
void ThrowFor(std::uint32_t index, const FailureCase &row) {
    if (index != row.failAt)
        return;
    if (row.thrown == Thrown::OutOfMemory)
        throw std::bad_alloc();
    if (row.thrown == Thrown::RuntimeError)
        throw std::runtime_error("piece " + std::to_string(index) + " is damaged");
}

TEST(OrderedEncoder, AnEncoderThatThrowsFailsTheFileWithWhatItThrew) {
    for (const FailureCase &row : kFailureCases)
        for (unsigned workers : {1u, 4u}) {
            const std::string where = std::string(row.name) + ", " + std::to_string(workers) + " workers";
            // Declared before the encoder, so it is destroyed after it and outlives the callback
            // that refers to it.
            std::vector<std::uint32_t> written;
            imageio::OrderedEncoder encoder(
                workers,
                [&](imageio::EncodePiece &piece, unsigned) {
                    // Throws before the output is filled. The size check on written at the end
                    // confirms that the failing piece never reached the second callback.
                    ThrowFor(piece.index, row);
                    piece.output.assign(piece.input.rbegin(), piece.input.rend());
                    return true;
                },
                [&](imageio::EncodePiece &piece, std::string &) {
                    // Reversing three equal bytes leaves them equal, so piece 4 must arrive here
                    // as 4, 4, 4.
                    EXPECT_EQ(piece.output, std::vector<std::uint8_t>(3, static_cast<std::uint8_t>(piece.index)));
                    written.push_back(piece.index);
                    return true;
                });
            std::string error;
            bool ok = true;
            // The failure may show up in Next or Submit of a later piece, or only in Drain, so the
            // loop stops at the first call that reports it.
            for (std::uint32_t i = 0; ok && i < kPieces; ++i) {
                imageio::EncodePiece *piece = encoder.Next(error);
                ok = piece != nullptr;
                if (ok) {
                    piece->input.assign(3, static_cast<std::uint8_t>(i));
                    ok = encoder.Submit(piece, error);
                }
            }
            // Skipped once a call has failed, which keeps that call's error text. When the last
            // piece fails, this may be the first call to report it.
            ok = ok && encoder.Drain(error);
            EXPECT_EQ(ok, row.thrown == Thrown::Nothing) << where;
            EXPECT_EQ(error, row.message) << where;
            // Every piece before the failing one was written, in order.
            ASSERT_EQ(written.size(), row.failAt) << where;
            for (std::uint32_t i = 0; i < row.failAt; ++i)
                EXPECT_EQ(written[i], i) << where;
        }
}

TEST(BlockPrefetcher, ADecoderThatThrowsThrowsOnTheReadingThread) {
    for (const FailureCase &row : kFailureCases)
        for (unsigned workers : {2u, 4u}) {
            const std::string where = std::string(row.name) + ", " + std::to_string(workers) + " workers";
            imageio::BlockPrefetcher prefetcher(
                workers, kPieces, workers * imageio::BlockPrefetcher::kBlocksPerWorker,
                [&](std::uint32_t block, std::vector<std::uint8_t> &out, unsigned, std::string &) {
                    ThrowFor(block, row);
                    // The value is block + 1, so block 0 gives five ones, which a buffer merely
                    // filled with zeros would not match.
                    out.assign(5, static_cast<std::uint8_t>(block + 1));
                    return true;
                });
            // Lives outside the try block because its value is checked afterwards: it stays at the
            // block whose Take threw, or reaches 9, the first row's failAt, when none did.
            std::uint32_t block = 0;
            std::string thrown;
            try {
                for (; block < kPieces; ++block) {
                    std::string error;
                    const std::vector<std::uint8_t> *rows = prefetcher.Take(block, error);
                    ASSERT_NE(rows, nullptr) << where << ": " << error;
                    EXPECT_EQ(*rows, std::vector<std::uint8_t>(5, static_cast<std::uint8_t>(block + 1))) << where;
                }
            } catch (const std::bad_alloc &) {
                // The text of bad_alloc's what() depends on the standard library, so the row's
                // wording is set here instead.
                thrown = "out of memory";
            } catch (const std::runtime_error &failure) {
                thrown = failure.what();
            }
            EXPECT_EQ(thrown, row.message) << where;
            EXPECT_EQ(block, row.failAt) << where;
        }
}

} // namespace
