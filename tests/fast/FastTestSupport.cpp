/*
 * Supplies the profiles, engines and comparisons with which the fast passes are held against the
 * straightforward walk. Profile texts are generated once from fixed seeds, loaded through a
 * temporary file, and the loaded engine then serves as a model that is only read. A comparison
 * copies the model into one engine per worker, and the workers claim chunks of the input and run
 * both sides on them. The result is an empty string on agreement, otherwise a description of the
 * first difference.
 */
#include "FastTestSupport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "trace/TraceSink.h"
#include "EngineInternals.h"

using tintara::test::Fields;


namespace tintara::test {

namespace {

void DiscardLine(void *, const char *, std::size_t) {}
// Static storage keeps the address valid for as long as the sink is installed.
const TraceSink kDiscard = {&DiscardLine, nullptr};

// Input polynomials c0..c5: the identity, a square, one that passes 1 early,
// one negative near 0, all six 1 (every entry 255), a constant, a wiggly
// quintic that leaves the range at both ends, and a falling line.
const char *const kInputShapes[] = {
    "0 1 0 0 0 0",
    "0 0 1 0 0 0",
    "0 2 0 0 0 0",
    "-0.1 1.2 0 0 0 0",
    "1 1 1 1 1 1",
    "0.5 0 0 0 0 0",
    "0.02 0.7 1.9 -3.1 1.2 0.25",
    "1 -1 0 0 0 0",
};
constexpr int kInputShapeCount = sizeof kInputShapes / sizeof kInputShapes[0];

// Tone curves, as Count and point list: none (the identity), a parabola
// that overshoots (entries 11 to 254 are 255, entry 255 is 254), one that
// dips below 0, an S-curve, ten zigzag points (a degree-11 curve swinging
// far out of range), and a point at x = 0 (a singular set: all zeros).
struct CurveShape {
    int count;
    const char *points;
};
const CurveShape kCurveShapes[] = {
    {0, ""},
    {1, "10 250"},
    {1, "200 10"},
    {3, "64 40 128 128 192 215"},
    {10, "20 60 40 10 60 90 80 30 100 140 120 100 150 200 180 150 210 240 240 200"},
    {1, "0 100"},
};
constexpr int kCurveShapeCount = sizeof kCurveShapes / sizeof kCurveShapes[0];

// A small deterministic generator: the profiles must be the same on every
// run and every platform.
struct Lcg {
    std::uint32_t state;
    // The low 8 bits are dropped, leaving 24 bits: 0 maps to -1, 8388608 to 0 and 16777215 to just
    // under 1. The unsigned state wraps modulo 2^32 and each result is exact in a double, so the
    // sequence is the same everywhere.
    double Next() { // in [-1, 1)
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// Besides ordinary weights, a profile can hold some that become infinite, or zero, once stored as
// float.
enum class Weights { kOrdinary, kInfinite, kZero };

// Writes 3 * t weights row by row, so channel c's weight for term k is T(c * t + k). Each row
// starts from the identity, 1 where k equals c, and is then disturbed by up to spread in either
// direction.
std::string MatrixSection(int t, double spread, double offset, Weights kind, std::uint32_t seed) {
    std::ostringstream text;
    text << "[Matrix]\n";
    Lcg lcg{seed};
    char value[48];
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < t; ++k) {
            double w = (k == c ? 1.0 : 0.0) + spread * lcg.Next();
            // Of the term counts in use, 4, 7, 8, 10 and 35, for example, get the offset on their
            // last term, while 3, 6 and 9 do not.
            if (k == t - 1 && t % 3 != 0 && t > 3)
                w += offset; // the constant term, where the list has one
            if (w == 0.0)
                w = 0.001; // a zero would end the list
            // Nine significant digits are enough to tell any two floats apart.
            std::snprintf(value, sizeof value, "%.9g", w);
            // 1e39 lies above the largest float, about 3.4e38, but is finite as a double. With t =
            // 10 it replaces T1, T5, T9 and so on, keeping the sign of the weight drawn.
            if (kind == Weights::kInfinite && (c * t + k) % 4 == 1)
                std::snprintf(value, sizeof value, "%s", w < 0 ? "-1e39" : "1e39");
            // 1e-50 is not zero as text or as a double, but lies below the smallest float, so the
            // stored weight is 0 in the middle of a list that keeps its full length.
            if (kind == Weights::kZero && (c * t + k) % 3 == 2)
                std::snprintf(value, sizeof value, "1e-50");
            text << "T" << c * t + k << "=" << value << "\n";
        }
    }
    return text.str();
}

std::string CoefSections(int first) {
    std::ostringstream text;
    const char *channels[] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
        // A step of 3 through 8 shapes gives the channels different polynomials. With first = 1
        // they take shapes 1, 4 and 7, and green, having the all-ones shape, gets no section.
        const int shape = (first + 3 * c) % kInputShapeCount;
        if (std::strcmp(kInputShapes[shape], "1 1 1 1 1 1") == 0)
            continue; // a missing section: the defaults, all 1
        text << "[Coef" << channels[c] << "]\n";
        std::istringstream values(kInputShapes[shape]);
        for (int k = 0; k < 6; ++k) {
            // The coefficients are copied as text, so no number formatting can alter them.
            std::string v;
            values >> v;
            text << channels[c] << k << "=" << v << "\n";
        }
    }
    return text.str();
}

std::string CurveSection(int first) {
    // Steps of 2 through 6 shapes keep the three channels distinct: first = 3 gives the S-curve,
    // the point at x = 0 and the overshooting parabola.
    const CurveShape &r = kCurveShapes[first % kCurveShapeCount];
    const CurveShape &g = kCurveShapes[(first + 2) % kCurveShapeCount];
    const CurveShape &b = kCurveShapes[(first + 4) % kCurveShapeCount];
    std::ostringstream text;
    text << "[CurvePoint]\nCount=" << r.count << " " << g.count << " " << b.count << "\n";
    text << "R=" << r.points << "\nG=" << g.points << "\nB=" << b.points << "\n";
    return text.str();
}

// The order of the list matters: tests refer to profiles by index, and one takes the last entry
// and relies on its T being 35.
std::vector<ExactnessProfile> MakeProfiles() {
    const int counts[] = {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 14, 20, 23, 26, 35};
    std::vector<ExactnessProfile> profiles;
    int index = 0;
    for (int t : counts) {
        // Every third profile has weights wide enough to clamp often, with
        // a constant pushing up or down; the others stay mostly in range.
        const double spread = index % 3 == 0 ? 1.5 : 0.15;
        // The offset alternates with period 2 and the spread with period 3, so their pairings
        // repeat only after six profiles.
        const double offset = index % 2 == 0 ? -0.4 : 0.5;
        ExactnessProfile profile;
        profile.name = "T" + std::to_string(t);
        profile.t = t;
        profile.text =
            MatrixSection(t, spread, offset, Weights::kOrdinary, 1000u + static_cast<std::uint32_t>(t)) +
            CoefSections(index) + CurveSection(index);
        profiles.push_back(profile);
        ++index;
    }
    profiles.push_back(
        {"T10Infinite", 10,
         MatrixSection(10, 0.3, 0.0, Weights::kInfinite, 77u) + CoefSections(1) + CurveSection(3)});
    profiles.push_back(
        {"T35Zeros", 35,
         MatrixSection(35, 0.3, 0.1, Weights::kZero, 78u) + CoefSections(6) + CurveSection(1)});
    return profiles;
}

std::string DescribePixel(const char *what, const std::uint8_t *p) {
    return std::string(what) + " " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
           std::to_string(p[2]);
}

std::string DescribePixel(const char *what, const std::uint16_t *p) {
    return std::string(what) + " " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
           std::to_string(p[2]);
}

// Runs both passes on separate copies of the input and reports the first pixel that differs.
// nPixels must not be 0. Pixels beyond the last full line are run by neither pass, so they are
// equal and go unchecked.
template <class Sample, class Fast, class Reference>
std::string Compare(const CTintaraEngine &model, const std::vector<Sample> &input, std::size_t nPixels,
                    Fast fastPass, Reference reference, bool bgr) {
    const std::size_t count = input.size() / 3;
    const std::size_t nLines = count / nPixels;
    std::vector<Sample> expected = input, actual = input;
    // A few lines a chunk, so that every worker sees many blocks.
    const std::size_t chunkLines = std::max<std::size_t>(1, (1u << 18) / nPixels);
    // For all 2^24 pixels in lines of 4096 a chunk is 64 lines, which makes 64 chunks. Workers
    // write to disjoint ranges of the two vectors, so no lock is needed.
    ParallelChunks(model, nLines, chunkLines,
                   [&](CTintaraEngine &engine, std::size_t begin, std::size_t end) {
                       // Both passes use the same worker's engine one after the other; only the
                       // samples are compared here, not the term store.
                       reference(engine, expected.data() + 3 * nPixels * begin, end - begin, nPixels, bgr);
                       fastPass(engine, actual.data() + 3 * nPixels * begin, end - begin, nPixels, bgr);
                   });
    if (expected == actual)
        return "";
    // The search needs no bound, because the vectors are known to differ and have the same length.
    std::size_t i = 0;
    while (expected[i] == actual[i])
        ++i;
    const std::size_t pixel = i / 3;
    return "pixel " + std::to_string(pixel) + ": " + DescribePixel("input", &input[3 * pixel]) + ", " +
           DescribePixel("reference", &expected[3 * pixel]) + ", " +
           DescribePixel("fast", &actual[3 * pixel]);
}

// Wraps the member function as a plain one, so that Compare can call both passes with the same
// arguments.
void Reference8(CTintaraEngine &engine, std::uint8_t *data, std::size_t nLines, std::size_t nPixels,
                bool bgr) {
    engine.CorrectPixels8(data, nLines, nPixels, bgr);
}

void Reference16(CTintaraEngine &engine, std::uint16_t *data, std::size_t nLines, std::size_t nPixels,
                 bool bgr) {
    engine.CorrectPixels16(data, nLines, nPixels, bgr);
}

// Two NaNs count as equal whatever their bits. All other values are compared by their bytes, which
// tells 0 from -0 where == would not.
bool SameSum(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string DescribeSum(double d) {
    char text[64];
    // 17 digits identify a double uniquely, and the hexadecimal form shows a difference in the
    // last bit directly.
    std::snprintf(text, sizeof text, "%.17g (%a)", d, d);
    return text;
}

// The reference sums of pixel i, from the sample positions of the order.
template <class Sample>
void ReferenceSums(CTintaraEngine &engine, const Sample *pixel, bool bgr, double *sums) {
    const Sample red = pixel[bgr ? 2 : 0], green = pixel[1], blue = pixel[bgr ? 0 : 2];
    if constexpr (sizeof(Sample) == 1) {
        engine.MakeTerms(Fields(engine).m_linearR[red], Fields(engine).m_linearG[green], Fields(engine).m_linearB[blue]);
    } else {
        // Each half of the sample goes through the 8-bit table by itself. With an identity table
        // 0x1234 becomes 0x12 * 256 + 0x34, which is 0x1234 again.
        auto input = [](const std::uint8_t *linear, Sample x) {
            return linear[x >> 8] * 256 + linear[x & 0xFF];
        };
        engine.MakeTerms16(input(Fields(engine).m_linearR, red), input(Fields(engine).m_linearG, green),
                           input(Fields(engine).m_linearB, blue));
    }
    // The terms must be made first: ChannelSum receives only the channel and works from what the
    // engine holds.
    for (int c = 0; c < 3; ++c)
        sums[c] = engine.ChannelSum(c);
}

template <class Sample, class Kernel>
std::string CompareSums(const CTintaraEngine &model, const std::vector<Sample> &pixels, bool bgr,
                        Kernel kernel) {
    const std::size_t count = pixels.size() / 3;
    // Three doubles per pixel: for all 2^24 pixels each of the two vectors takes 384 MiB.
    std::vector<double> expected(3 * count), actual(3 * count);
    ParallelChunks(model, count, 1 << 16, [&](CTintaraEngine &engine, std::size_t begin, std::size_t end) {
        kernel(engine, pixels.data() + 3 * begin, end - begin, actual.data() + 3 * begin);
        for (std::size_t i = begin; i < end; ++i)
            ReferenceSums(engine, pixels.data() + 3 * i, bgr, expected.data() + 3 * i);
    });
    // The scan runs after all workers have finished, so the difference reported is the one with
    // the lowest index, however the chunks were scheduled. For i = 7 it names pixel 2, channel 1.
    for (std::size_t i = 0; i < 3 * count; ++i)
        if (!SameSum(expected[i], actual[i]))
            return "pixel " + std::to_string(i / 3) + ", channel " + std::to_string(i % 3) + ": " +
                   DescribePixel("input", &pixels[i / 3 * 3]) + ", reference " + DescribeSum(expected[i]) +
                   ", fast " + DescribeSum(actual[i]);
    return "";
}

} // namespace

std::string CompareSums8(const CTintaraEngine &model, tintara::fast::Target target,
                         const std::vector<std::uint8_t> &pixels, bool bgr) {
    return CompareSums(
        model, pixels, bgr,
        [target, bgr](CTintaraEngine &engine, const std::uint8_t *p, std::size_t n, double *sums) {
            tintara::fast::ChannelSums8On(target, engine, p, n, bgr, sums);
        });
}

std::string CompareSums16(const CTintaraEngine &model, tintara::fast::Target target,
                          const std::vector<std::uint16_t> &pixels, bool bgr) {
    return CompareSums(
        model, pixels, bgr,
        [target, bgr](CTintaraEngine &engine, const std::uint16_t *p, std::size_t n, double *sums) {
            tintara::fast::ChannelSums16On(target, engine, p, n, bgr, sums);
        });
}

const std::vector<ExactnessProfile> &ExactnessProfiles() {
    // Built on the first call and kept, so references to its entries stay valid for the rest of
    // the run.
    static const std::vector<ExactnessProfile> profiles = MakeProfiles();
    return profiles;
}

// Remembers the sink it replaces and the destructor puts it back, so overlapping objects must end
// in the reverse order of their creation.
DiscardTrace::DiscardTrace() : previous_(SetTraceSink(&kDiscard)) {}

DiscardTrace::~DiscardTrace() { SetTraceSink(static_cast<const TraceSink *>(previous_)); }

// Loads the profile from a file that exists only during this call. It does not check that the
// engine became ready; callers that depend on it must look for themselves.
std::unique_ptr<CTintaraEngine> ActivatedEngine(const ExactnessProfile &profile) {
    // The serial number separates files within one process, and the random number separates
    // processes that run at once.
    static std::atomic<unsigned> serial{0};
    std::random_device entropy;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tintara-fast-" + std::to_string(entropy()) + "-" +
                                                  std::to_string(serial++) + "-" + profile.name + ".ini");
    // Binary mode keeps the line ends as they stand in the text on every platform.
    std::FILE *file = std::fopen(path.string().c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
    std::fwrite(profile.text.data(), 1, profile.text.size(), file);
    std::fclose(file);
    auto engine = std::make_unique<CTintaraEngine>();
    {
        DiscardTrace quiet;
        engine->SetTintaraFileName(path.string().c_str());
    }
    // With an error code the removal does not throw, so a file left behind cannot fail a test.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return engine;
}

// Copies contents, not addresses, so the two engines can run in different threads. A new field
// that the passes read must be added here, or the copies will differ from the model.
void CopyEngineState(const CTintaraEngine &from, CTintaraEngine &to) {
    Fields(to).m_bReady = Fields(from).m_bReady;
    std::memcpy(Fields(to).m_linearR, Fields(from).m_linearR, 256);
    std::memcpy(Fields(to).m_linearG, Fields(from).m_linearG, 256);
    std::memcpy(Fields(to).m_linearB, Fields(from).m_linearB, 256);
    std::memcpy(Fields(to).m_curveR, Fields(from).m_curveR, 256);
    std::memcpy(Fields(to).m_curveG, Fields(from).m_curveG, 256);
    std::memcpy(Fields(to).m_curveB, Fields(from).m_curveB, 256);
    std::memcpy(Fields(to).m_coefR, Fields(from).m_coefR, sizeof Fields(from).m_coefR);
    std::memcpy(Fields(to).m_coefG, Fields(from).m_coefG, sizeof Fields(from).m_coefG);
    std::memcpy(Fields(to).m_coefB, Fields(from).m_coefB, sizeof Fields(from).m_coefB);
    // Weight k of channel c lies at 40 * c + k and term k at 40 * k, so the values are spread out
    // and both blocks are copied whole.
    std::memcpy(Fields(to).m_pMatrix, Fields(from).m_pMatrix, 40 * 40 * sizeof(float));
    std::memcpy(Fields(to).m_pTerms, Fields(from).m_pTerms, 40 * 40 * sizeof(float));
    Fields(to).m_nMatrixCount = Fields(from).m_nMatrixCount;
    Fields(to).m_strProfile = Fields(from).m_strProfile;
}

// Splits count items into chunks and returns once all are done. chunk must not be 0. work may
// write only to its own range from begin up to end, and must not throw, since an exception leaving
// a thread ends the program.
void ParallelChunks(
    const CTintaraEngine &model, std::size_t count, std::size_t chunk,
    const std::function<void(CTintaraEngine &engine, std::size_t begin, std::size_t end)> &work) {
    // Rounds up, so 130000 items in chunks of 65536 make 2. With no items there are no chunks, and
    // the single call of worker finds nothing to do.
    const std::size_t chunks = (count + chunk - 1) / chunk;
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // Each worker needs its own engine, because the passes write to the term store.
        CTintaraEngine engine;
        CopyEngineState(model, engine);
        // The atomic increment hands each chunk to exactly one worker, and fast workers simply
        // take more. The minimum shortens the last chunk to what is left.
        for (std::size_t c = next++; c < chunks; c = next++)
            work(engine, c * chunk, std::min(count, (c + 1) * chunk));
    };
#if defined(_GLIBCXX_HAS_GTHREADS) || !defined(__GLIBCXX__)
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1.
    const std::size_t workers =
        std::min<std::size_t>(chunks, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread is itself a worker.
    for (std::size_t i = 1; i < workers; ++i)
        threads.emplace_back(worker);
    worker();
    // The threads refer to local variables of this function, so they must end before it returns.
    for (std::thread &thread : threads)
        thread.join();
#else
    worker(); // a runtime without threads (MinGW's win32 thread model)
#endif
}

std::string Compare8(const CTintaraEngine &model, tintara::fast::Target target,
                     const std::vector<std::uint8_t> &input, std::size_t nPixels, bool bgr) {
    auto fastPass = [target](CTintaraEngine &engine, std::uint8_t *data, std::size_t nLines, std::size_t n,
                             bool order) {
        tintara::fast::CorrectPixels8On(target, engine, data, nLines, n, order);
    };
    return Compare(model, input, nPixels, fastPass, &Reference8, bgr);
}

std::string Compare16(const CTintaraEngine &model, tintara::fast::Target target,
                      const std::vector<std::uint16_t> &input, std::size_t nPixels, bool bgr) {
    auto fastPass = [target](CTintaraEngine &engine, std::uint16_t *data, std::size_t nLines, std::size_t n,
                             bool order) {
        tintara::fast::CorrectPixels16On(target, engine, data, nLines, n, order);
    };
    return Compare(model, input, nPixels, fastPass, &Reference16, bgr);
}

// A skip here leaves engine_ unset, which does no harm because the test body is then not run.
void ProfileOnTargetTest::SetUp() {
    TINTARA_SKIP_UNLESS_AVAILABLE(TargetUnderTest());
    engine_ = ActivatedEngine(Profile());
    ASSERT_TRUE(Fields(*engine_).m_bReady);
    // Proves that the whole weight list was read; a weight taken for zero would have ended it
    // early.
    ASSERT_EQ(engine_->TermCount(), Profile().t);
}

const ExactnessProfile &ProfileOnTargetTest::Profile() const {
    return ExactnessProfiles()[static_cast<std::size_t>(std::get<1>(GetParam()))];
}

const std::vector<ProfileOnTarget> &EveryTargetAndProfile() {
    static const std::vector<ProfileOnTarget> params = [] {
        std::vector<ProfileOnTarget> made;
        // Targets the machine lacks are listed too, and SetUp skips them, so they appear in the
        // results as skipped.
        for (tintara::fast::Target target : tintara::fast::kAllTargets)
            for (std::size_t i = 0; i < ExactnessProfiles().size(); ++i)
                made.emplace_back(target, static_cast<int>(i));
        return made;
    }();
    return params;
}

std::string ProfileOnTargetName(const testing::TestParamInfo<ProfileOnTarget> &param) {
    return TargetLabel(std::get<0>(param.param)) + "_" +
           ExactnessProfiles()[static_cast<std::size_t>(std::get<1>(param.param))].name;
}

// Keeps letters and digits only, since GoogleTest accepts no other characters but the underscore
// in parameter names. Names must also be unique, so two targets must not shrink to the same label.
std::string TargetLabel(tintara::fast::Target target) {
    std::string label;
    // The cast below is needed because isalnum is undefined for negative char values.
    for (const char *c = tintara::fast::TargetName(target); *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            label += *c;
    return label;
}

} // namespace tintara::test
