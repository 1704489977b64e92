// The library's two engines through its exported functions, as a host with
// one scanning thread per mode would use them: one mode corrects while the
// other is given profile after profile. Results must be those of the same
// calls in turn, and every trace line must reach standard error whole.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "TempProfile.h"
#include "Workload.h"
#include "tintara.h"

using tintara::test::TempDir;
namespace cc = tintara::concurrency;

namespace {

constexpr int kPasses = 120;
constexpr int kRounds = 20;

// The export functions of one mode.
struct Mode {
    void(TINTARA_CALL *setProfile)(const char *);
    int32_t(TINTARA_CALL *correct24)(uint8_t *, uint32_t, uint32_t, int32_t);
    int32_t(TINTARA_CALL *correct48)(uint16_t *, uint32_t, uint32_t, int32_t);
};

const Mode kReflective = {SetTintaraFileName, TintaraFun, TintaraFun30_36};
const Mode kPositive = {SetPosTintaraFileName, PosTintaraFun, PosTintaraFun30_36};

cc::PassOutcome Correct(const Mode &mode, int32_t bgr) {
    cc::PassOutcome out;
    out.ok8 = mode.correct24(out.pixels8.data(), cc::kLines, cc::kPixels, bgr);
    out.ok16 = mode.correct48(out.pixels16.data(), cc::kLines, cc::kPixels, bgr);
    return out;
}

// Standard error appended to a file while the object lives: with O_APPEND
// each write lands whole at the end, whichever thread makes it.
class StderrToFile {
public:
    explicit StderrToFile(const std::string &path) : path_(path) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrToFile() { Restore(); }
    std::string Finish() {
        Restore();
        std::string text;
        if (std::FILE *in = std::fopen(path_.c_str(), "rb")) {
            char chunk[65536];
            std::size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
                text.append(chunk, n);
            std::fclose(in);
        }
        return text;
    }

private:
    void Restore() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }
    std::string path_;
    int saved_ = -1;
};

// Splits the captured text into lines and counts their messages; a piece
// that is not one whole line of the fixed form counts as malformed.
std::map<std::string, int> TallyLines(const std::string &text, int *malformed) {
    static const std::regex form("(.*) <[0-9]+>");
    const std::string start = "\nTintara.dll: ";
    std::map<std::string, int> tally;
    *malformed = 0;
    std::size_t at = text.find(start);
    if (at != 0 && !text.empty())
        ++*malformed;
    while (at != std::string::npos) {
        std::size_t next = text.find(start, at + start.size());
        std::string line =
            text.substr(at + start.size(), next == std::string::npos ? next : next - at - start.size());
        std::smatch match;
        if (std::regex_match(line, match, form))
            ++tally[match[1]];
        else
            ++*malformed;
        at = next;
    }
    return tally;
}

struct RunOutcome {
    std::vector<cc::PassOutcome> passes;
    std::vector<cc::PassOutcome> afterActivation;
    std::map<std::string, int> trace;
    int malformed = 0;
};

RunOutcome RunWorkload(const Mode &correcting, const Mode &activated, const std::string &profile,
                       const cc::ActivationRound &round, const std::string &capturePath, bool atOnce) {
    RunOutcome run;
    StderrToFile capture(capturePath);
    correcting.setProfile(profile.c_str());
    auto correct = [&] {
        for (int i = 0; i < kPasses; ++i)
            run.passes.push_back(Correct(correcting, i % 2));
    };
    // The activated engine's state shows in what it then makes of pixels.
    auto activate = [&] {
        for (int r = 0; r < kRounds; ++r)
            for (const std::string &path : round.paths) {
                activated.setProfile(path.c_str());
                run.afterActivation.push_back(Correct(activated, r % 2));
            }
    };
    cc::RunBoth(correct, activate, atOnce);
    run.trace = TallyLines(capture.Finish(), &run.malformed);
    return run;
}

} // namespace

TEST(ConcurrentExports, OneModeCorrectsWhileTheOtherIsActivated) {
    TempDir dir;
    const std::string profile = dir.WriteShort("correcting.ini", cc::CorrectingProfile());
    const cc::ActivationRound round = cc::MakeActivationRound(dir);
    const std::string capture = dir.Path() + "/stderr.txt";

    for (const bool reflectiveCorrects : {true, false}) {
        SCOPED_TRACE(reflectiveCorrects ? "reflective corrects" : "positive corrects");
        const Mode &correcting = reflectiveCorrects ? kReflective : kPositive;
        const Mode &activated = reflectiveCorrects ? kPositive : kReflective;
        const RunOutcome inTurn = RunWorkload(correcting, activated, profile, round, capture, false);
        EXPECT_EQ(inTurn.malformed, 0);
        EXPECT_EQ(inTurn.passes.front().ok8, 1);
        for (int attempt = 0; attempt < 3; ++attempt) {
            SCOPED_TRACE(attempt);
            const RunOutcome atOnce = RunWorkload(correcting, activated, profile, round, capture, true);
            ASSERT_EQ(atOnce.passes.size(), inTurn.passes.size());
            for (std::size_t i = 0; i < atOnce.passes.size(); ++i)
                ASSERT_TRUE(atOnce.passes[i] == inTurn.passes[i]) << "pass " << i;
            ASSERT_EQ(atOnce.afterActivation.size(), inTurn.afterActivation.size());
            for (std::size_t i = 0; i < atOnce.afterActivation.size(); ++i)
                ASSERT_TRUE(atOnce.afterActivation[i] == inTurn.afterActivation[i]) << "activation " << i;
            EXPECT_EQ(atOnce.malformed, 0) << "trace lines mixed inside a line";
            EXPECT_EQ(atOnce.trace, inTurn.trace);
        }
    }
}
