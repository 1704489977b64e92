// Writes the test data of the Windows test host: profiles, input buffers, and
// the buffers the Linux library makes of them. The host replays the same
// calls on Tintara.dll and must get the same bytes.
//
// Usage: tintara_win_testdata <output folder> <example profile>
//
// The folder receives the profiles, one pair of files per pass (pNNN.in with
// the samples handed to the library, pNNN.out with the samples it left) and
// cases.txt, one call a line, in the order they were made:
//   activate <refl|pos> <profile>
//   pass <refl|pos> <8|16> <bBGR> <nLines> <nPixels> <byte offset> <result> <pNNN>
// Paths are relative to the folder; the host runs with it as current folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tintara.h"
#include "EngineFace.h"

namespace {

enum class Engine { Reflective, Positive };

// A fixed, portable sequence: the data must not depend on the C library.
class SplitMix {
public:
    explicit SplitMix(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi).
    double Uniform(double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
    }
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }

private:
    std::uint64_t state_;
};

// The library's trace goes to standard error; the data writer keeps quiet
// while it calls the library, and reports its own errors there.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDERR_FILENO);
            close(devnull);
        }
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

private:
    int saved_;
};

bool WriteFile(const std::string &path, const void *data, std::size_t size) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

bool CopyFile(const char *from, const std::string &to) {
    std::FILE *in = std::fopen(from, "rb");
    if (!in)
        return false;
    std::vector<char> data;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    std::fclose(in);
    return WriteFile(to, data.data(), data.size());
}

// A weight the loader keeps: never one that reads as 0.
std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// A profile with T terms: each output channel mostly its own input, the
// other terms small; slightly bent input polynomials; tone curves of 0 to 10
// rising points per channel. gain > 1 drives many samples into the clamps.
std::string MakeProfile(SplitMix &rng, std::int32_t terms, double gain) {
    std::string text = "[Matrix]\n";
    int index = 0;
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < terms; ++k) {
            double weight = (k == c) ? gain * rng.Uniform(0.85, 1.15) : rng.Uniform(-0.08, 0.08);
            if (weight > -1e-4 && weight < 1e-4)
                weight = 0.0371;
            text += "T" + std::to_string(index++) + "=" + Number(weight) + "\n";
        }
    }
    const char *sections[3] = {"CoefR", "CoefG", "CoefB"};
    const char letters[3] = {'R', 'G', 'B'};
    for (int c = 0; c < 3; ++c) {
        text += std::string("[") + sections[c] + "]\n";
        double coef[6] = {rng.Uniform(-0.02, 0.03), rng.Uniform(0.8, 1.2),    rng.Uniform(-0.2, 0.2),
                          rng.Uniform(-0.1, 0.1),   rng.Uniform(-0.05, 0.05), rng.Uniform(-0.02, 0.02)};
        for (int k = 0; k < 6; ++k)
            text += std::string(1, letters[c]) + std::to_string(k) + "=" + Number(coef[k]) + "\n";
    }
    text += "[CurvePoint]\n";
    std::uint32_t counts[3];
    for (std::uint32_t &count : counts)
        count = rng.Below(11);
    text += "Count=" + std::to_string(counts[0]) + " " + std::to_string(counts[1]) + " " +
            std::to_string(counts[2]) + "\n";
    for (int c = 0; c < 3; ++c) {
        if (counts[c] == 0)
            continue;
        std::string list;
        std::uint32_t step = 254 / (counts[c] + 1);
        for (std::uint32_t p = 1; p <= counts[c]; ++p) {
            std::uint32_t x = p * step;
            std::uint32_t y = x + rng.Below(21) - 10;
            list += (p > 1 ? " " : "") + std::to_string(x) + " " + std::to_string(y);
        }
        text += std::string(1, letters[c]) + "=" + list + "\n";
    }
    return text;
}

class Writer {
public:
    explicit Writer(std::string folder) : folder_(std::move(folder)) {}

    bool Open() {
        manifest_ = std::fopen((folder_ + "/cases.txt").c_str(), "w");
        return manifest_ != nullptr;
    }
    bool Close() {
        bool ok = ok_ && manifest_ && std::fclose(manifest_) == 0;
        manifest_ = nullptr;
        return ok;
    }

    bool AddProfile(const std::string &name, const std::string &text) {
        return Check(WriteFile(folder_ + "/" + name, text.data(), text.size()), name);
    }

    void Activate(Engine engine, const std::string &profile) {
        {
            QuietStderr quiet;
            if (engine == Engine::Reflective)
                SetTintaraFileName(profile.c_str());
            else
                SetPosTintaraFileName(profile.c_str());
        }
        std::fprintf(manifest_, "activate %s %s\n", Name(engine), profile.c_str());
    }

    // One pass over nLines x nPixels random pixels; the first pixels sweep the
    // sample range edge to edge. offset shifts the buffer's start by bytes.
    void Pass(SplitMix &rng, Engine engine, int bits, std::uint32_t bgr, std::uint32_t lines,
              std::uint32_t pixels, std::uint32_t offset) {
        const std::size_t samples = static_cast<std::size_t>(lines) * pixels * 3;
        const std::size_t sampleBytes = bits == 8 ? 1 : 2;
        std::vector<unsigned char> storage(samples * sampleBytes + offset + 16);
        unsigned char *data = storage.data() + offset;
        const std::uint32_t full = bits == 8 ? 255u : 65535u;
        for (std::size_t i = 0; i < samples; ++i) {
            std::uint32_t value = static_cast<std::uint32_t>(rng.Next()) & full;
            if (i < 3 * 256)
                value = static_cast<std::uint32_t>((i / 3) * full / 255);
            if (bits == 8) {
                data[i] = static_cast<unsigned char>(value);
            } else {
                std::uint16_t sample = static_cast<std::uint16_t>(value);
                std::memcpy(data + 2 * i, &sample, 2);
            }
        }
        char base[16];
        std::snprintf(base, sizeof base, "p%03d", passes_++);
        const std::string stem = folder_ + "/" + base;
        Check(WriteFile(stem + ".in", data, samples * sampleBytes), stem + ".in");

        std::int32_t result;
        {
            QuietStderr quiet;
            std::int32_t order = static_cast<std::int32_t>(bgr);
            if (bits == 8) {
                result = engine == Engine::Reflective ? TintaraFun(data, lines, pixels, order)
                                                      : PosTintaraFun(data, lines, pixels, order);
            } else {
                // The library takes any address for 16-bit samples.
                auto *samples16 = reinterpret_cast<std::uint16_t *>(data);
                result = engine == Engine::Reflective ? TintaraFun30_36(samples16, lines, pixels, order)
                                                      : PosTintaraFun30_36(samples16, lines, pixels, order);
            }
        }
        Check(WriteFile(stem + ".out", data, samples * sampleBytes), stem + ".out");
        std::fprintf(manifest_, "pass %s %d 0x%08" PRIx32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %d %s\n",
                     Name(engine), bits, bgr, lines, pixels, offset, static_cast<int>(result), base);
    }

private:
    static const char *Name(Engine engine) { return engine == Engine::Reflective ? "refl" : "pos"; }

    bool Check(bool ok, const std::string &what) {
        if (!ok) {
            std::fprintf(stderr, "tintara_win_testdata: cannot write %s: %s\n", what.c_str(),
                         std::strerror(errno));
            ok_ = false;
        }
        return ok;
    }

    std::string folder_;
    std::FILE *manifest_ = nullptr;
    int passes_ = 0;
    bool ok_ = true;
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> <example profile>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "tintara_win_testdata: cannot create %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (!CopyFile(argv[2], folder + "/example.ini")) {
        std::fprintf(stderr, "tintara_win_testdata: cannot copy %s\n", argv[2]);
        return 1;
    }
    // The library is handed paths relative to the folder, as the host does.
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "tintara_win_testdata: cannot enter %s\n", folder.c_str());
        return 1;
    }
    Writer w(".");
    if (!w.Open()) {
        std::fprintf(stderr, "tintara_win_testdata: cannot write %s/cases.txt\n", folder.c_str());
        return 1;
    }
    SplitMix rng(0x54696E74617261u);

    // Every term list, on alternating engines, in both widths and orders; the
    // odd shapes and offsets leave partial vectors and unaligned samples.
    int profileIndex = 0;
    for (const tintara::ProfileModel &model : tintara::kModels) {
        const std::int32_t terms = model.terms;
        const std::string name = "t" + std::to_string(terms) + ".ini";
        w.AddProfile(name, MakeProfile(rng, terms, 1.0));
        const Engine engine = profileIndex++ % 2 == 0 ? Engine::Reflective : Engine::Positive;
        w.Activate(engine, name);
        w.Pass(rng, engine, 8, 0, 16, 64, 0);
        w.Pass(rng, engine, 8, 1, 7, 37, 1);
        w.Pass(rng, engine, 16, 0x10000, 16, 64, 0);
        w.Pass(rng, engine, 16, 0x10001, 5, 53, 1);
    }

    // Strong gains: most channel sums leave [0, 1] and meet the clamps.
    w.AddProfile("clamps.ini", MakeProfile(rng, 10, 1.9));
    w.Activate(Engine::Positive, "clamps.ini");
    w.Pass(rng, Engine::Positive, 8, 0, 32, 64, 0);
    w.Pass(rng, Engine::Positive, 16, 1, 32, 64, 0);

    // Two engines, two profiles, interleaved passes.
    w.Activate(Engine::Reflective, "example.ini");
    w.Activate(Engine::Positive, "t20.ini");
    w.Pass(rng, Engine::Reflective, 8, 0, 9, 100, 0);
    w.Pass(rng, Engine::Positive, 8, 0, 9, 100, 0);
    w.Pass(rng, Engine::Reflective, 16, 0, 9, 100, 0);
    w.Pass(rng, Engine::Positive, 16, 0, 9, 100, 0);

    // A profile that does not open: the reflective engine refuses and leaves
    // the buffer as it was; the positive one keeps working.
    w.Activate(Engine::Reflective, "missing.ini");
    w.Pass(rng, Engine::Reflective, 8, 0, 4, 30, 0);
    w.Pass(rng, Engine::Reflective, 16, 0, 4, 30, 0);
    w.Pass(rng, Engine::Positive, 16, 1, 4, 30, 0);

    // Re-activation after the failure makes the engine work again.
    w.Activate(Engine::Reflective, "t35.ini");
    w.Pass(rng, Engine::Reflective, 8, 1, 8, 256, 0);
    w.Pass(rng, Engine::Reflective, 16, 1, 8, 256, 0);

    return w.Close() ? 0 : 1;
}
