// The face over the engine's own classes: activation whose refusal is a
// value, its one wording, the tone table from points, the recorded space.
#include "EngineFace.h"

#include <cstdio>
#include <new>

#include "engine/EngineLines.h"
#include "engine/PolyCurve.h"
#include "engine/ProfileReader.h"
#include "engine/TintaraEngine.h"

namespace tintara {

namespace {

// Running out of memory for a store throws, as any allocation does, instead
// of keeping an engine that could never be ready (and tracing that).
float *ObtainStoreOrThrow(std::size_t count) { return new float[count]; }

std::uint8_t ClampToEntry(double v) {
    // Written as a negation so that a NaN, which fails every comparison, also gives 0 instead of
    // reaching the cast, where its conversion would be undefined.
    if (!(v >= 0.0))
        return 0;
    if (v > 255.0)
        return 255;
    // The cast drops the fraction, so 127.9 becomes 127.
    return static_cast<std::uint8_t>(v);
}

} // namespace

std::string RecordedSpaceText(const ProfileSource &source) {
    char space[kNumberValueBuffer];
    // The reader terminates the buffer even when the key is missing or the source does not open,
    // so space needs no initial value.
    ReadProfileString(kToolSection, kSpaceKey, "", space, sizeof space, source);
    return space;
}

bool ToneTableFromPoints(const CtrlPoint *points, std::size_t count, std::uint8_t table[256],
                         double *values) {
    // The count is checked before it is narrowed to 32 bits below, where 4294967298 would turn
    // into 2.
    if (!points || count > static_cast<std::size_t>(CPolyCurve::kMaxPoints))
        return false;
    CPolyCurve curve;
    // Leaving before the loop is what keeps table and values untouched when no curve exists.
    if (!curve.SetPoints(points, static_cast<std::int32_t>(count)))
        return false;
    for (int i = 0; i < 256; ++i) {
        const double v = curve.Evaluate(static_cast<double>(i));
        // Stored before the clamp, so a caller can see how far the curve overshoots 0..255.
        if (values)
            values[i] = v;
        table[i] = ClampToEntry(v);
    }
    return true;
}

Refusal RefusalOfCount(std::int32_t count) {
    // Tested first because a count that stopped at the limit says nothing exact about the number
    // of terms.
    if (count >= kMatrixCountLimit)
        return Refusal::kTooManyEntries;
    // The division drops a remainder: 106 entries give 35 terms and pass, 16 give 5 and are
    // refused, and 1 or 2 give 0 terms and are refused too. A count of 0 skips the test and
    // passes.
    if (count > 0 && !IsSupportedTermCount(count / 3))
        return Refusal::kNoModel;
    return Refusal::kNone;
}

std::string RefusalText(const Activation &activation) {
    char text[160];
    switch (activation.refusal) {
    case Refusal::kNone:
        return "";
    case Refusal::kDoesNotOpen:
        return "the file does not open";
    case Refusal::kTooLarge:
        return "the file holds more than " + std::to_string(kMaxProfileBytes) +
               " bytes, far more than a profile";
    case Refusal::kNotAProfile:
        return std::string("not a profile: no [") + kMatrixSection + "] section";
    case Refusal::kNoModel:
        std::snprintf(text, sizeof text, "%d [%s] entries give %d terms, which no model has",
                      static_cast<int>(activation.count), kMatrixSection,
                      static_cast<int>(activation.count / 3));
        return text;
    case Refusal::kTooManyEntries:
        // The text says "or more" because counting stops at the limit. The longest model is taken
        // from the last row of kModels, so that table must stay in ascending order of terms.
        std::snprintf(text, sizeof text, "%d or more [%s] entries: the longest model has %d terms",
                      static_cast<int>(kMatrixCountLimit), kMatrixSection,
                      static_cast<int>(kModels[kModelCount - 1].terms));
        return text;
    case Refusal::kOutOfMemory:
        return "out of memory";
    }
    return "";
}

// The wording comes from FormatEngineLine, separately from RefusalText, so a change to one does
// not reach the other.
std::string EngineLine(const Activation &activation) {
    char line[64];
    FormatEngineLine(activation, line, sizeof line);
    return line;
}

// The throwing allocator makes a failed store leave this constructor as std::bad_alloc, which the
// handle API reports as out of memory.
Engine::Engine() : m_engine(std::make_unique<CTintaraEngine>(ObtainStoreOrThrow)) {}

// Defined here, where CTintaraEngine is a complete type; the header only declares it, and
// unique_ptr could not delete it there.
Engine::~Engine() = default;

// Translates the engine's load result into a Refusal. The count travels along with an unsupported
// result, so that RefusalText can name it: 15 becomes kNoModel with 5 terms, 108 becomes
// kTooManyEntries.
Activation Engine::Activate(const ProfileSource &source) {
    const CTintaraEngine::LoadOutcome outcome = m_engine->Activate(source);
    switch (outcome.result) {
    case CTintaraEngine::LoadResult::kLoaded:
        return {Refusal::kNone, outcome.count};
    case CTintaraEngine::LoadResult::kDoesNotOpen:
        return {Refusal::kDoesNotOpen, 0};
    case CTintaraEngine::LoadResult::kUnsupportedCount:
        return {RefusalOfCount(outcome.count), outcome.count};
    }
    // Reached only by a result outside the three cases, which then counts as a refusal rather than
    // an acceptance.
    return {Refusal::kDoesNotOpen, 0};
}

Activation Engine::Activate(const ProfileBytes &profile) {
    if (!profile.opened) {
        // Run for its effect on the engine, which must stop being ready; otherwise it would go on
        // correcting with the profile loaded before. The outcome is dropped because the flags in
        // profile tell the reason more exactly.
        m_engine->Activate(ProfileSource::File(""));
        return {profile.tooLarge ? Refusal::kTooLarge : Refusal::kDoesNotOpen, 0};
    }
    // The source points into profile.bytes without copying them, so profile must stay alive and
    // unchanged during the call.
    return Activate(profile.Source());
}

bool Engine::LoadNumbers(const float *weights, std::int32_t terms, const float (&coef)[3][6],
                         const std::uint8_t (&tones)[3][256]) {
    return m_engine->LoadNumbers(weights, terms, coef, tones);
}

void Engine::BuildToneTables(const ProfileSource &source) { m_engine->BuildToneTables(source); }

bool Engine::Ready() const { return m_engine->IsReady(); }

void Engine::CorrectLines8(std::uint8_t *pixels, std::size_t lines, std::size_t perLine,
                           std::size_t lineBytes, bool bgr) const {
    m_engine->CorrectLines8(pixels, lines, perLine, lineBytes, bgr);
}

void Engine::CorrectLines16(std::uint16_t *pixels, std::size_t lines, std::size_t perLine,
                            std::size_t lineBytes, bool bgr) const {
    m_engine->CorrectLines16(pixels, lines, perLine, lineBytes, bgr);
}

std::int32_t Engine::MatrixCount() const { return m_engine->MatrixCount(); }
std::int32_t Engine::TermCount() const { return m_engine->TermCount(); }
const std::uint8_t *Engine::InputTable(int c) const { return m_engine->InputTable(c); }
const std::uint8_t *Engine::ToneTable(int c) const { return m_engine->ToneTable(c); }
const float *Engine::Coefficients(int c) const { return m_engine->Coefficients(c); }
float Engine::Weight(int c, int k) const { return m_engine->Weight(c, k); }

// Not const, unlike the passes: it fills the engine's own term store, which Term and ChannelSum
// then read. Call it before them for each pixel, and never from two threads on one engine.
void Engine::MakeTerms(std::int32_t R, std::int32_t G, std::int32_t B) { m_engine->MakeTerms(R, G, B); }
void Engine::MakeTerms16(std::int32_t R, std::int32_t G, std::int32_t B) { m_engine->MakeTerms16(R, G, B); }
float Engine::Term(int k) const { return m_engine->Term(k); }
double Engine::ChannelSum(int c) const { return m_engine->ChannelSum(c); }

} // namespace tintara
