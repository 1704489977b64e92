// The engine as the libraries and the bindings see it. Everything else under
// src/ is the engine's own: only this header (and the C API of include/) is
// on anyone else's include path, and the configure step refuses a library or
// front end that reaches past it (cmake/TintaraLayers.cmake).
//
// What is here: a profile's text and bytes and how the loader reads its
// values; the profile's schema and the model table with its term names; the
// colour space a profile records; the tone table through a channel's
// points; the stages of the 16-bit pass that tools reproduce; activation,
// whose refusal is a value worded in one place; and an engine whose passes
// run over lines at any stride. Nothing here writes trace lines: those
// belong to the seven exports of tintara.h.
#ifndef TINTARA_FACE_ENGINEFACE_H
#define TINTARA_FACE_ENGINEFACE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CTintaraEngine;

// A tone-curve control point on the 0..255 scale of the tables.
struct CtrlPoint {
    std::int32_t x;
    std::int32_t y;
};

namespace tintara {

namespace test {
struct EngineInternals;
}

// ---------------------------------------------------------------------------
// A profile's text

// Where a profile's text is read from: a file by its path, opened afresh
// for every value as the Windows reader does, or bytes in memory, which
// read as a file of those bytes would.
struct ProfileSource {
    const char *path = nullptr;  // a file, when not null
    const char *bytes = nullptr; // else length bytes in memory
    std::size_t length = 0;

    static ProfileSource File(const char *path) { return {path, nullptr, 0}; }
    static ProfileSource Memory(const char *bytes, std::size_t length) { return {nullptr, bytes, length}; }
};

// Profiles are a few kilobytes; a file larger than this is not read.
constexpr std::size_t kMaxProfileBytes = std::size_t(16) << 20;

// A profile's bytes, read from disk once, so that whatever a tool does with
// the profile (check it, explain it, activate engines on it) is done with
// the same bytes, even when the file is replaced meanwhile.
struct ProfileBytes {
    std::string path;
    std::string bytes;
    bool opened = false;   // opened as a regular file and read whole
    bool tooLarge = false; // a regular file of more than kMaxProfileBytes

    // The bytes as the reader's source; reads as a file that does not open
    // when the file was not read.
    ProfileSource Source() const {
        return opened ? ProfileSource::Memory(bytes.data(), bytes.size()) : ProfileSource{};
    }
};

// Reads the file at path as the loader opens it (a regular file only,
// never waiting on a FIFO or device).
ProfileBytes ReadProfileBytes(const std::string &path);

// Opens path for reading only if it is a regular file; nullptr otherwise.
// Never waits: a FIFO or device named is refused at once instead of
// blocking on its open or reading without end.
std::FILE *OpenRegularFile(const char *path);

// The rules by which values are read are those of the Windows profile
// reader (docs/profile-format.md has them in full). Copies the value, or
// defaultText when the section or the key is missing (or the source does
// not open), into buffer, cut to at most size - 1 characters and
// NUL-terminated. A key present with an empty value yields the empty text.
// Returns the number of characters copied.
std::size_t ReadProfileString(const char *section, const char *key, const char *defaultText, char *buffer,
                              std::size_t size, const ProfileSource &source);

// Whether the source has a section of that name (a line that names it as
// the reader finds section lines); false when it does not open.
bool HasProfileSection(const char *section, const ProfileSource &source);

// The characters of a profile as the reader decodes them, for tools that
// say where things stand in a file: UTF-16 units, one for each byte of a
// file of single bytes; the byte-order mark is not among them.
struct ProfileText {
    std::u16string units;
    bool unicode = false; // a UTF-8 or UTF-16 file
    bool cut = false;     // the file holds more than the units asked for
};

// The first maxUnits characters; false when the source does not open (or
// memory runs out).
bool ReadProfileText(const ProfileSource &source, std::size_t maxUnits, ProfileText &text);

// Characters of the file as the bytes a value gives them.
std::string NarrowProfileText(const std::u16string &units, bool unicode);

// Text to number as the C library's atof and atoi do it in the "C" locale,
// whatever locale the host process has set. Optional leading white space,
// an optional sign, decimal digits with an optional full stop, an optional
// exponent; the first character that does not fit ends the number. No
// number at the start gives 0.0; a magnitude beyond double range gives an
// infinity of that sign, one below it a zero. Hexadecimal and the words for
// infinity and not-a-number are not numbers here.
double TextToDouble(const char *text);
// Optional leading white space, an optional sign, decimal digits. Values
// beyond the signed 32-bit range saturate at its ends.
std::int32_t TextToInt(const char *text);

// ---------------------------------------------------------------------------
// The profile's schema

// [Matrix]: the regression weights T0, T1, ... (row by row, 3 x T).
constexpr const char *kMatrixSection = "Matrix";
constexpr char kMatrixLetter = 'T';
// Whether the file at path reads as a profile (it has a [Matrix] section):
// for the tools to say so when a profile is given where an image or
// measurements belong.
inline bool IsProfileFile(const std::string &path) {
    return HasProfileSection(kMatrixSection, ReadProfileBytes(path).Source());
}
// [CoefR], [CoefG], [CoefB]: the input polynomials, R0..R5 and so on.
constexpr const char *const kCoefSections[3] = {"CoefR", "CoefG", "CoefB"};
constexpr char kCoefLetters[3] = {'R', 'G', 'B'};
constexpr int kCoefCount = 6;
// [CurvePoint]: Count (red, green, blue) and the points R, G, B as x y ...
constexpr const char *kCurveSection = "CurvePoint";
constexpr const char *kCurveCountKey = "Count";
constexpr const char *const kCurveKeys[3] = {"R", "G", "B"};
// At most this many points of a channel are read, besides (0, 0) and (255, 255).
constexpr std::int32_t kMaxCurvePoints = 10;
// [Tintara]: what the tools record. Space is the colour space the corrected
// RGB is in, written by the fit. The correction never reads the section;
// hosts and tools do, to tag what they write.
constexpr const char *kToolSection = "Tintara";
constexpr const char *kSpaceKey = "Space";

// The buffers values are read into: a number keeps its first 129
// characters, an integer list its first 259.
constexpr std::size_t kNumberValueBuffer = 130;
constexpr std::size_t kListValueBuffer = 260;

// The number value of key letter + index in section ("T7"), as the loader
// converts it; defaultText when missing.
double ReadProfileNumber(const char *section, char letter, int index, const char *defaultText,
                         const ProfileSource &source);

// N, the matrix entries: the unbroken run of nonzero T0, T1, ..., counted
// no further than limit.
std::int32_t CountMatrixEntries(const ProfileSource &source, std::int32_t limit);

// The colour space the profile records (Space of [Tintara]), read as a
// number value is (its first 129 characters); "" when it records none.
std::string RecordedSpaceText(const ProfileSource &source);

// ---------------------------------------------------------------------------
// The model table

// A regression model: its term count T, its name, and its terms in the
// order of the matrix columns, separated by single spaces. The names are
// products of r, g and b with powers ("r^2g" is r * r * g; "1" the
// constant); the engine's term builders are tested against them.
struct ProfileModel {
    std::int32_t terms;
    const char *name;
    const char *termNames;
};

constexpr ProfileModel kModels[] = {
    {1, "red alone", "r"},
    {2, "red and green", "r g"},
    {3, "linear, no constant", "r g b"},
    {4, "linear with constant", "r g b 1"},
    {6, "linear and cross products, no constant", "r g b rg rb gb"},
    {7, "linear and cross products with constant", "r g b rg rb gb 1"},
    {8, "linear, cross products, rgb, constant", "r g b rg rb gb rgb 1"},
    {9, "all of degree 1 and 2, no constant", "r g b rg rb gb r^2 g^2 b^2"},
    {10, "all 10 products of degree 0 to 2", "r g b rg rb gb r^2 g^2 b^2 1"},
    {11, "the 10 of degree 0 to 2 with rgb", "r g b rg rb gb r^2 g^2 b^2 rgb 1"},
    {14, "degree 0 to 2 with rgb and the cubes", "r g b rg rb gb r^2 g^2 b^2 rgb r^3 g^3 b^3 1"},
    {20, "all 20 products of degree 0 to 3",
     "r g b rg rb gb r^2 g^2 b^2 rgb r^2g r^2b g^2b rg^2 rb^2 gb^2 r^3 g^3 b^3 1"},
    {23, "degree 0 to 3 with the fourth powers",
     "r g b rg rb gb r^2 g^2 b^2 rgb r^2g r^2b g^2b rg^2 rb^2 gb^2 r^3 g^3 b^3 r^4 g^4 b^4 1"},
    {26, "degree 0 to 3 with r^2g^2, r^2b^2, g^2b^2 and the fourth powers",
     "r g b rg rb gb r^2 g^2 b^2 rgb r^2g r^2b g^2b rg^2 rb^2 gb^2 r^3 g^3 b^3 r^2g^2 r^2b^2 g^2b^2 r^4 g^4 b^4 "
     "1"},
    {35, "all 35 products of degree 0 to 4",
     "r g b rg rb gb r^2 g^2 b^2 rgb r^2g r^2b g^2b rg^2 rb^2 gb^2 r^3 g^3 b^3 r^2g^2 r^2b^2 g^2b^2 r^3g rg^3 "
     "rgb^2 r^3b rg^2b rb^3 r^2gb g^3b gb^3 r^4 g^4 b^4 1"},
};

constexpr std::size_t kModelCount = sizeof kModels / sizeof kModels[0];

// The model of T terms, or nullptr when T has no term list. A profile with
// any other nonzero T is refused at load, so no pass ever reads a term that
// the current pixel did not write.
constexpr const ProfileModel *FindModel(std::int32_t terms) {
    for (const ProfileModel &model : kModels)
        if (model.terms == terms)
            return &model;
    return nullptr;
}

constexpr bool IsSupportedTermCount(std::int32_t t) { return FindModel(t) != nullptr; }

// The longest list has 35 terms: 105 to 107 entries. Any run of 108 entries
// or more is refused, so counting need not go further.
constexpr std::int32_t kMatrixCountLimit = 108;

// The name of the model of T terms ("linear with constant"), or "" when T
// has no list.
const char *ModelName(std::int32_t terms);
// The names of its terms ("r", "rg", "1", ...); empty when T has no list.
std::vector<std::string> TermNames(std::int32_t terms);
// The term counts that have a model, as a list ("1, 2, 3, 4, 6, ...").
std::string SupportedTermCountsText();

// ---------------------------------------------------------------------------
// Tables and stages

// The tone table through points (the whole list, (0, 0) and (255, 255)
// included), as activation builds it: the polynomial of lowest degree
// through the points, its values clamped to 0..255 and truncated. False,
// with table untouched, when there is no such curve (fewer than 2 or more
// than 12 points, or two that share an x). values, when given, receives the
// curve's own 256 values before the clamp.
bool ToneTableFromPoints(const CtrlPoint *points, std::size_t count, std::uint8_t table[256],
                         double *values = nullptr);

// The 16-bit pass around the regression, for tools that reproduce it stage
// by stage. Both bytes of a sample go through the channel's input table:
inline std::int32_t InputValue16(std::uint16_t x, const std::uint8_t *linear) {
    return linear[x >> 8] * 256 + linear[x & 0xFF];
}

// and a channel sum becomes its output sample: tests and truncation are
// made on v in double precision; only the high byte of the result goes
// through the tone table.
inline std::uint16_t OutputSample16(double s, const std::uint8_t *curve) {
    double v = s * 65535.0;
    if (v > 65535.0)
        return 65535;
    if (!(v >= 0.0))
        return 0;
    std::uint32_t u = static_cast<std::uint32_t>(v);
    return static_cast<std::uint16_t>(curve[u >> 8] * 256u + (u & 0xFFu));
}

// ---------------------------------------------------------------------------
// Activation

// Why a profile is refused, as a value; RefusalText words it.
enum class Refusal {
    kNone,           // accepted
    kDoesNotOpen,    // not a regular file that could be read
    kTooLarge,       // a file of more than kMaxProfileBytes
    kNotAProfile,    // no [Matrix] section (refused by the handle API)
    kNoModel,        // N entries give a T that no model has
    kTooManyEntries, // kMatrixCountLimit entries or more
    kOutOfMemory,    // no room for an engine (the handle API's refusal)
};

struct Activation {
    Refusal refusal = Refusal::kNone;
    std::int32_t count = 0; // N as counted

    bool Accepted() const { return refusal == Refusal::kNone; }
};

// What activation makes of N matrix entries as counted: kNone when they give
// a model (or N is 0), else kNoModel or kTooManyEntries.
Refusal RefusalOfCount(std::int32_t count);

// The one wording of each refusal ("15 [Matrix] entries give 5 terms, which
// no model has"); "" for an accepted profile.
std::string RefusalText(const Activation &activation);

// The line the traced activation of the exports writes for the same
// refusal ("OpenFile Failed!", "Unsupported Matrix Count 15"); "" where it
// writes none.
std::string EngineLine(const Activation &activation);

// ---------------------------------------------------------------------------
// The engine

// One correction engine. Activate it on a profile (or load a profile's
// numbers); its passes then correct lines of pixels in place and write
// nothing of the engine, so any number may run at once on one engine. The
// passes give the bytes of TintaraFun and TintaraFun30_36 on an engine
// freshly activated on the same profile.
class Engine {
public:
    // Throws std::bad_alloc, as any allocation, when there is no room for
    // the engine's stores.
    Engine();
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // Reads the profile as the loader does and builds all six tables;
    // ready exactly when accepted. A refused profile changes nothing but
    // the ready flag. A profile without curve points keeps the tone tables
    // the engine had (the identity on a new engine), as the loader does.
    Activation Activate(const ProfileSource &source);
    // The same of bytes read: bytes that were never read are a file that
    // does not open (or one too large), not an empty profile.
    Activation Activate(const ProfileBytes &profile);

    // A profile given as numbers, as the fit has it: the weights of a model
    // of terms terms (weights[c * terms + k]: term k of output channel c),
    // the three input polynomials and the three tone tables. False, the
    // engine not ready, for a term count that no model has.
    bool LoadNumbers(const float *weights, std::int32_t terms, const float (&coef)[3][6],
                     const std::uint8_t (&tones)[3][256]);

    // Rebuilds only the tone tables from the curve points of source, as
    // activation does.
    void BuildToneTables(const ProfileSource &source);

    bool Ready() const;

    // The passes: lines of perLine pixels, lineBytes apart (at least
    // 3 * perLine bytes, or 6 * perLine for 16-bit samples in host order),
    // R,G,B or with bgr B,G,R. Only on a ready engine; no checks.
    void CorrectLines8(std::uint8_t *pixels, std::size_t lines, std::size_t perLine, std::size_t lineBytes,
                       bool bgr) const;
    void CorrectLines16(std::uint16_t *pixels, std::size_t lines, std::size_t perLine, std::size_t lineBytes,
                        bool bgr) const;

    // What the engine holds, read-only. Channel c: 0 red, 1 green, 2 blue.
    std::int32_t MatrixCount() const; // N
    std::int32_t TermCount() const;   // T = N / 3
    const std::uint8_t *InputTable(int c) const;
    const std::uint8_t *ToneTable(int c) const;
    const float *Coefficients(int c) const;
    float Weight(int c, int k) const;

    // The regression of one pixel on the engine's own term store, for the
    // fit and the ICC export (one caller at a time): the terms of input
    // values R, G, B (after the input tables; 16-bit values for MakeTerms16),
    // then term k or the weighted sum of channel c.
    void MakeTerms(std::int32_t R, std::int32_t G, std::int32_t B);
    void MakeTerms16(std::int32_t R, std::int32_t G, std::int32_t B);
    float Term(int k) const;
    double ChannelSum(int c) const;

private:
    // Tests reach the engine inside through tests/support/EngineInternals.h.
    friend struct test::EngineInternals;

    std::unique_ptr<CTintaraEngine> m_engine;
};

} // namespace tintara

// Stores at most nMax integers of the value of key in section, space
// separated, from pOut[0] on; slots the list does not reach keep what they
// held. Returns the number stored (0 for a null pOut, an empty or missing
// value, or nMax of 0 or less). Only the first 259 characters of the value
// count.
std::int32_t ReadIntList(const char *section, const char *key, std::int32_t *pOut, std::int32_t nMax,
                         const tintara::ProfileSource &source);

#endif
