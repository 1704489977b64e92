/*
 * Checks a profile against the way the engine reads it and returns the mistakes as diagnostics
 * with a position, a message and a hint. A scan supplies the positions of sections and keys, while
 * values are read again through the profile reader at the loader's buffer sizes, so that findings
 * tell what the engine will see. Run first rules out files that cannot be checked, then goes
 * through layout, matrix, polynomials, tone curves and the tool section. The checks append to
 * m_out, which is sorted into file order at the end.
 */
#include "profile/lint/ProfileLint.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "EngineFace.h"
#include "base/NumberText.h"
#include "base/Paths.h"
#include "colour/RecordedSpace.h"
#include "profile/lint/ProfileScan.h"
#include "profile/lint/ValueSyntax.h"
#include "profile/info/ProfileInfo.h"

namespace tintara::lint {

namespace {

// Enough for any value the reader keeps whole.
constexpr std::size_t kWholeValue = 70000;
// An input table that clamps over more entries than this has lost levels
// that matter, not just a step at an end.
constexpr int kWideClamp = 12;

// Indexed by channel like kCoefSections, kCoefLetters, kCurveKeys and the engine's tone tables, so
// the order red, green, blue must stay the same in all of them.
const char *const kChannelNames[3] = {"red", "green", "blue"};

// Reads one value as it comes out with a buffer of size characters. The default is empty, so a
// missing key and an empty value look alike here, and callers tell them apart from the scan.
// Comparing a read at kWholeValue with one at the loader's size shows whether the value is cut.
std::string ReadValue(const ProfileSource &source, const char *section, const std::string &key, std::size_t size) {
    std::vector<char> buffer(size);
    ReadProfileString(section, key.c_str(), "", buffer.data(), buffer.size(), source);
    return buffer.data();
}

std::string Quote(const std::string &text) {
    if (text.size() > 40)
        return "'" + text.substr(0, 37) + "...'";
    return "'" + text + "'";
}

std::string NumberText(double value) { return base::FormatNumber(value, 9); }

// "T6 to T11, T14" from sorted indices.
std::string KeyRanges(char letter, const std::vector<int> &indices) {
    // The indices must be ascending and without duplicates. From 6, 7, 8, 11, 12 the first run
    // covers 6 to 8 and gives "T6 to T8"; the second has just two members and gives "T11, T12".
    std::string out;
    for (std::size_t i = 0; i < indices.size();) {
        std::size_t j = i;
        while (j + 1 < indices.size() && indices[j + 1] == indices[j] + 1)
            ++j;
        if (!out.empty())
            out += ", ";
        out += letter + std::to_string(indices[i]);
        if (j > i)
            out += std::string(j == i + 1 ? ", " : " to ") + letter + std::to_string(indices[j]);
        i = j + 1;
    }
    return out;
}

// What T the entries give and what the engine makes of it.
std::string ModelText(std::int32_t n) {
    if (n == 0)
        return "N = 0, so every channel sum is 0 and every pixel comes out black";
    const Activation activation = {RefusalOfCount(n), n};
    if (!activation.Accepted())
        return "the engine refuses the profile: " + RefusalText(activation);
    // Integer division: 61 entries give the same T = 20 as 60 do, and CheckMatrix reports the
    // entry left over.
    const std::int32_t t = n / 3;
    return "N = " + std::to_string(n) + ", T = " + std::to_string(t) + " (" + ModelName(t) + ")";
}

// A Matrix key as the loader writes key names: T and the index in decimal
// without leading zeros. -1 for any other name.
int MatrixIndex(const std::string &name) {
    // At most ten characters means at most nine digits, so the index stays below 1,000,000,000 and
    // cannot overflow an int.
    if (name.size() < 2 || name.size() > 10 || (name[0] != 'T' && name[0] != 't'))
        return -1;
    // T0 itself is a valid name, but T07 is not, since the loader looks for T7.
    if (name[1] == '0' && name.size() > 2)
        return -1;
    int index = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        index = index * 10 + (name[i] - '0');
    }
    return index;
}

// Holds one profile and the findings made so far. Members are initialised in the order they are
// declared, and m_scan is built from m_source, so m_source has to stay ahead of it. An object
// serves for one Run: m_out is not cleared, and a second call would add the same findings again.
class Linter {
public:
    explicit Linter(const ProfileBytes &profile)
        : m_path(profile.path), m_source(profile.Source()), m_tooLarge(profile.tooLarge), m_scan(ScanProfile(m_source)) {}

    std::vector<Diagnostic> Run() {
        // Each early return leaves exactly one finding in m_out, so none of them needs the sort
        // below. engineRefuses marks the cases the engine turns down itself:
        // ProfileCheck::FirstError then returns nullptr and leaves the wording to the engine.
        if (m_tooLarge) {
            Add({0, 0}, Severity::Error, "too-large", RefusalText({Refusal::kTooLarge, 0}),
                "check the path: a profile is a few kilobytes");
            m_out.back().engineRefuses = true;
            return m_out;
        }
        if (!m_scan.opened && base::IsDirectory(m_path)) {
            // The engine's words would send the user looking for a missing file.
            Add({0, 0}, Severity::Error, kNotAProfile, "is a folder, not a profile",
                "name the profile (an INI file) in it");
            // The folder case carries both marks: the engine refuses it, but the code kNotAProfile
            // still makes ProfileCheck::Refuses return true, so this message is the one shown.
            m_out.back().engineRefuses = true;
            return m_out;
        }
        if (!m_scan.opened) {
            Add({0, 0}, Severity::Error, "cannot-open", RefusalText({Refusal::kDoesNotOpen, 0}),
                "check the path; the engine refuses a profile it cannot open");
            m_out.back().engineRefuses = true;
            return m_out;
        }
        // A file that is something else gets one error, not a warning for
        // each of its lines.
        if (!m_scan.kind.image.empty())
            return NotAProfile("not a profile: it looks like " + m_scan.kind.image);
        // This comes after the image test, so that a large picture is still named as one. The
        // finding is a warning, and ProfileCheck therefore does not refuse the profile on its
        // account.
        if (m_scan.cut) {
            // Every check would read the whole file again through the
            // engine's reader, and the scan has not seen where its keys are.
            Add(Start(), Severity::Warning, "file-cut",
                "the file holds more than " + std::to_string(kMaxScannedChars) + " characters and is not checked",
                "a profile is a few kilobytes; check that this is the right file");
            return m_out;
        }
        // Tested before the sections are looked for: with names cut short by NUL bytes such a file
        // may show no section, and it would then be called no profile at all instead of getting
        // advice on how to save it.
        if (m_scan.unmarkedUtf16) {
            Add(Start(), Severity::Error, "utf16-without-mark",
                "the file is UTF-16 without a byte-order mark: the engine reads it byte by byte, finds names cut "
                "short by the NUL bytes and none of the profile's keys",
                "save the profile as UTF-8 or ANSI, or as UTF-16 with its byte-order mark");
            return m_out;
        }
        if (!HasProfileSection()) {
            if (m_scan.kind.hasNul)
                return NotAProfile("not a profile: it looks like binary data");
            if (m_scan.kind.cgats)
                return NotAProfile("not a profile: it looks like a CGATS measurement file");
            return NotAProfile(RefusalText({Refusal::kNotAProfile, 0}));
        }
        CheckLayout();
        CheckMatrix();
        for (int c = 0; c < 3; ++c)
            CheckPolynomial(c);
        CheckCurves();
        CheckToolSection();
        std::stable_sort(m_out.begin(), m_out.end(), [](const Diagnostic &a, const Diagnostic &b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        });
        return m_out;
    }

private:
    // Leaves engineRefuses at its default. A caller that needs it sets it on m_out.back() directly
    // after the call, before another finding is added.
    void Add(Position at, Severity severity, const char *code, const std::string &message, const std::string &hint) {
        m_out.push_back({at.line, at.column, severity, code, message, hint});
    }

    static Position Start() { return {1, 1}; }

    // message begins "not a profile: "; text without any section the engine
    // reads is refused in the engine's own words.
    std::vector<Diagnostic> NotAProfile(const std::string &message) {
        Add({0, 0}, Severity::Error, kNotAProfile, message,
            "name the profile (an INI file with a [Matrix] section), not the image or the measurements");
        return m_out;
    }

    // Any of the sections the engine reads: a file with none of them is not
    // a profile with mistakes but another file.
    bool HasProfileSection() const {
        // The tool section does not count here: a file that holds nothing else would give the
        // engine neither weights nor coefficients nor curves.
        for (const char *name : {kMatrixSection, kCoefSections[0], kCoefSections[1], kCoefSections[2], kCurveSection})
            if (FindSection(m_scan, name))
                return true;
        return false;
    }

    // Sections and lines the reader never looks at.
    void CheckLayout() {
        for (const Position &at : m_scan.linesBeforeSections)
            Add(at, Severity::Warning, "outside-section", "this line comes before any section and is never read",
                "put keys under a [Section] line; comment lines start with ';'");
        static const char *const known[] = {kMatrixSection,    kCoefSections[0], kCoefSections[1],
                                            kCoefSections[2], kCurveSection,    kToolSection};
        for (const ScannedSection &section : m_scan.sections) {
            // section.first and key.first are indices of the first entry with the same name, and
            // an entry that is itself the first points to itself. The comparison is by address, so
            // the loops must run over references; with copies, first entries would look like
            // duplicates too.
            const ScannedSection *first = &m_scan.sections[section.first];
            bool isKnown = section.matchable && std::any_of(std::begin(known), std::end(known), [&](const char *name) {
                               return SameName(section.name, name);
                           });
            if (first != &section) {
                Add(section.at, Severity::Warning, "duplicate-section",
                    "second [" + section.name + "] section (the first is on line " + std::to_string(first->at.line) +
                        "): only the first is read, every key here is ignored",
                    "merge the two sections into one");
                continue;
            }
            if (!isKnown) {
                Add(section.at, Severity::Warning, "unread-section",
                    "section [" + section.name + "] is never read by the engine",
                    "the engine reads [Matrix], [CoefR], [CoefG], [CoefB] and [CurvePoint]; check the spelling");
                continue;
            }
            for (const ScannedKey &key : section.keys) {
                const ScannedKey *firstKey = &section.keys[key.first];
                if (!key.hasValue)
                    Add(key.keyAt, Severity::Warning, "not-key-value",
                        "this line has no '=': it is read as a key " + Quote(key.name) +
                            " without a value, which reads as missing and hides any later one of that name",
                        "write key=value, or start a comment line with ';'");
                if (firstKey != &key)
                    Add(key.keyAt, Severity::Warning, "duplicate-key",
                        "second " + key.name + " in [" + section.name + "] (the first is on line " +
                            std::to_string(firstKey->keyAt.line) + "): only the first is read",
                        "remove one of the two");
            }
        }
    }

    // Number value checks shared by [Matrix] and the polynomials. Returns
    // the value as the loader converts it.
    double CheckNumber(const char *section, const ScannedKey &key) {
        // The value is read twice, once nearly without limit and once with the loader's buffer,
        // and the conversion uses the shorter text because that is what the engine gets.
        std::string whole = ReadValue(m_source, section, key.name, kWholeValue);
        std::string kept = ReadValue(m_source, section, key.name, kNumberValueBuffer);
        double value = TextToDouble(kept.c_str());
        if (whole.size() > kept.size()) {
            std::string cutMessage = key.name + " is " + std::to_string(whole.size()) +
                                     " characters long: only the first " + std::to_string(kept.size()) +
                                     " are read";
            if (TextToDouble(whole.c_str()) != value)
                cutMessage += ", and the number is cut to " + NumberText(value);
            Add(key.valueAt, Severity::Warning, "value-cut", cutMessage, "shorten the value");
        }
        if (kept.empty())
            return value;
        std::size_t length = NumberLength(kept);
        if (length == 0) {
            Add(key.valueAt, Severity::Error, "not-a-number",
                key.name + "=" + Quote(kept) + " does not start with a number and reads as 0",
                "write a decimal number such as 0.25 or -1e-3");
            return value;
        }
        std::string rest = kept.substr(length);
        Position restAt{key.valueAt.line, key.valueAt.column + static_cast<int>(length)};
        // For 0,25 the number is the 0, so length is 1 and rest is ",25". The finding points at
        // the comma, and the hint joins "0", "." and the digits that IntegerLength accepts, giving
        // 0.25 even when more text follows. The digit test keeps a comma used as punctuation out
        // of this branch: that is trailing text and just a warning.
        if (rest.size() >= 2 && rest[0] == ',' && rest[1] >= '0' && rest[1] <= '9') {
            Add(restAt, Severity::Error, "decimal-comma",
                key.name + "=" + Quote(kept) + " reads as " + NumberText(value) + ": the decimal point is a full stop",
                "write " + kept.substr(0, length) + "." + rest.substr(1, IntegerLength(rest.substr(1))));
        } else if (rest.find_first_not_of(" \t") != std::string::npos) {
            Add(restAt, Severity::Warning, "trailing-text",
                "text after the number is ignored: " + key.name + "=" + Quote(kept) + " reads as " + NumberText(value),
                "there are no comments after a value: put them on a line of their own starting with ';'");
        }
        // Tests the double before the caller narrows it: 1e39 is finite as a double but exceeds
        // FLT_MAX, about 3.4e38. A value that is already infinite is passed over.
        if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
            Add(key.valueAt, Severity::Warning, "beyond-single",
                key.name + "=" + NumberText(value) + " is beyond single precision and is stored as an infinity",
                "weights and coefficients are single-precision numbers");
        return value;
    }

    void CheckMatrix() {
        const ScannedSection *matrix = FindSection(m_scan, kMatrixSection);
        if (!matrix) {
            Add(Start(), Severity::Error, "no-matrix",
                "the profile has no [Matrix] section: N = 0, every channel sum is 0 and every pixel comes out black",
                "add the 3 x T regression weights as T0, T1, ... in a [Matrix] section");
            return;
        }
        // Count exactly as the loader counts.
        const std::int32_t n = CountMatrixEntries(m_source, kMatrixCountLimit);
        // n is both the number of entries in use and the index of the key at which the loader
        // stopped. later collects the indices beyond that key, which are in the file but never
        // reached.
        std::vector<int> later;
        for (const ScannedKey &key : matrix->keys) {
            int index = key.matchable ? MatrixIndex(key.name) : -1;
            if (index < 0) {
                if (key.hasValue) // a line without '=' has its own warning
                    UnreadMatrixKey(key);
                continue;
            }
            // CheckLayout has reported the duplicates. Letting one through would check the first
            // value again, since CheckNumber reads by name, and could put the index into later
            // twice, where KeyRanges would print it twice.
            if (&matrix->keys[key.first] != &key)
                continue;
            // The key that ends the list is reported below; the ones after
            // it are checked too, so that they are right once it is fixed.
            // Keys past the longest list a model has are never read.
            if (index != n && index < kMatrixCountLimit)
                CheckNumber(kMatrixSection, key);
            if (index > n)
                later.push_back(index);
        }
        std::sort(later.begin(), later.end());

        const std::string end = "T" + std::to_string(n);
        const ScannedKey *endKey = n < kMatrixCountLimit ? FindKey(*matrix, end) : nullptr;
        // A list ends normally where its keys stop. With T0 to T59 and nothing more, n is 60 and
        // later is empty, so there is nothing to report; with T61 also in the file, later holds 61
        // and the gap at T60 is an error. Having no entries at all is an error too.
        const bool ended = n < kMatrixCountLimit && (!later.empty() || n == 0);
        if (ended) {
            std::string why, hint;
            if (!endKey) {
                why = end + " is missing";
                hint = later.empty() ? "write the weights as T0, T1, T2, ..."
                                     : "add " + end + ", or renumber the keys so that they run on without a gap";
            } else if (!endKey->hasValue) {
                why = end + " has no '=' and reads as missing";
                hint = "write " + end + "=value";
            } else {
                std::string kept = ReadValue(m_source, kMatrixSection, end, kNumberValueBuffer);
                if (kept.empty())
                    why = end + " is empty";
                else if (NumberLength(kept) == 0)
                    why = end + "=" + Quote(kept) + " is not a number";
                else
                    why = end + "=" + Quote(kept) + " reads as 0";
                // 1e-50 is not 0 as a double, yet it is too small for a single-precision number,
                // which is how it can keep the list going and still weigh nothing.
                hint = NumberLength(kept) == 0 ? "write a number"
                                               : "a weight cannot be 0: write 1e-50, which is stored as 0 but keeps "
                                                 "the list going";
                // T6=0,5 reads as 0 and ends the list. CheckNumber is not called for this key, so
                // the comma has to be noticed here.
                if (!kept.empty() && NumberLength(kept) > 0 && kept.find(',') != std::string::npos)
                    hint = "the decimal point is a full stop";
            }
            std::string message = why + " and ends the [Matrix] list: " + ModelText(n);
            if (!later.empty())
                message += "; " + KeyRanges('T', later) + (later.size() == 1 ? " is" : " are") + " ignored";
            Add(endKey ? endKey->keyAt : matrix->at, Severity::Error,
                later.empty() ? "no-matrix-entries" : "matrix-list-ended", message, hint);
            // With n = 0 the engine takes the profile and paints black, so the error is the
            // linter's alone. A positive count is refused when n / 3 is no supported number of
            // terms, and then FirstError leaves the message to the engine.
            m_out.back().engineRefuses = n > 0 && (n >= kMatrixCountLimit || !IsSupportedTermCount(n / 3));
        }
        if (n == 0)
            return;
        std::int32_t t = n / 3;
        if (n >= kMatrixCountLimit || !IsSupportedTermCount(t)) {
            // When the list ended early, the finding above already holds the text from ModelText
            // and the engineRefuses mark, so neither is added again.
            if (!ended)
                Add(matrix->at, Severity::Error, "matrix-no-model", ModelText(n),
                    "give 3 x T weights, T one of " + SupportedTermCountsText());
            if (!ended)
                m_out.back().engineRefuses = true;
            return;
        }
        // With n = 61, t is 20 and the model uses T0 to T59, so left holds 60 alone; with n = 62
        // it holds 60 and 61. The model still loads, which makes this a warning.
        if (n % 3 != 0) {
            std::vector<int> left;
            for (std::int32_t i = 3 * t; i < n; ++i)
                left.push_back(i);
            const ScannedKey *first = FindKey(*matrix, "T" + std::to_string(3 * t));
            Add(first ? first->keyAt : matrix->at, Severity::Warning, "matrix-left-over",
                "N = " + std::to_string(n) + " is not a multiple of 3: " + KeyRanges('T', left) +
                    (left.size() == 1 ? " is" : " are") + " left over and never used (T = " + std::to_string(t) + ")",
                "remove the entries left over, or give all 3 x T weights of a larger model");
        }
    }

    void UnreadMatrixKey(const ScannedKey &key) {
        std::string hint = "[Matrix] keys are T0, T1, T2, ... in decimal";
        // For T007 atoi skips the zeros and gives 7, so the hint names T7. For "T 5" the first
        // letter is joined to what follows the last blank, giving T5.
        if (key.name.size() > 2 && (key.name[0] == 'T' || key.name[0] == 't') && key.name[1] == '0')
            hint = "keys have no leading zeros: write T" + std::to_string(std::atoi(key.name.c_str() + 1));
        else if (key.name.find_first_of(" \t") != std::string::npos)
            hint = "no blanks inside a key name: write " + std::string(1, key.name[0]) +
                   key.name.substr(key.name.find_last_of(" \t") + 1);
        Add(key.keyAt, Severity::Warning, "unread-key", "key " + Quote(key.name) + " is never read", hint);
    }

    void CheckPolynomial(int c) {
        const char *sectionName = kCoefSections[c];
        const ScannedSection *section = FindSection(m_scan, sectionName);
        const char letter = kCoefLetters[c];
        if (!section) {
            Add(Start(), Severity::Error, "coef-section-missing",
                std::string("the profile has no [") + sectionName + "] section: every " + kChannelNames[c] +
                    " coefficient defaults to 1, so the " + kChannelNames[c] +
                    " input table is 255 everywhere (a channel white everywhere)",
                std::string("add [") + sectionName + "] with " + letter + "1=1 and " + letter + "0, " + letter +
                    "2 to " + letter + "5 = 0 for the identity");
            return;
        }
        // coef receives what the engine ends up with, including 1 for a missing key and 0 for an
        // empty one, because CheckInputClamp evaluates the polynomial from it. A missing section
        // returns before this point, as its table is already known to be 255 throughout.
        float coef[6];
        for (int k = 0; k < 6; ++k) {
            std::string name = letter + std::to_string(k);
            const ScannedKey *key = FindKey(*section, name);
            if (!key) {
                Add(section->at, Severity::Error, "coef-key-missing",
                    name + " is missing from [" + sectionName + "]: it counts as 1, not 0",
                    "write " + name + "=0 if the term is not wanted");
                coef[k] = 1.0f;
                continue;
            }
            if (!key->hasValue) {
                Add(key->keyAt, Severity::Error, "coef-key-missing",
                    name + " has no '=': it reads as missing and counts as 1, not 0", "write " + name + "=value");
                coef[k] = 1.0f;
                continue;
            }
            if (key->value.empty())
                Add(key->keyAt, Severity::Warning, "empty-value",
                    name + " is empty: it reads as 0, not as the default 1", "write " + name + "=0 to say so");
            coef[k] = static_cast<float>(CheckNumber(sectionName, *key));
        }
        for (const ScannedKey &key : section->keys) {
            bool read = false;
            for (int k = 0; k < 6; ++k)
                read = read || (key.matchable && SameName(key.name, letter + std::to_string(k)));
            // Lines without '=' are passed over here and in the other tests for unread keys, since
            // CheckLayout has already reported them.
            if (!read && key.hasValue)
                Add(key.keyAt, Severity::Warning, "unread-key", "key " + Quote(key.name) + " is never read",
                    std::string("[") + sectionName + "] has the keys " + letter + "0 to " + letter + "5 only");
        }
        CheckInputClamp(c, *section, coef);
    }

    // Where the input polynomial leaves 0..1, the table is flat: those input
    // levels all come out the same.
    void CheckInputClamp(int c, const ScannedSection &section, const float *coef) {
        std::vector<std::pair<int, int>> low, high;
        int clamped = 0;
        // Evaluates the polynomial by Horner's rule for each input level, from coef[5] down to
        // coef[0], on the 0..255 scale. Even the identity gives one clamped level: 1.0f / 255.0f
        // is slightly above 1/255, so input 255 comes out about 0.000015 above 255.
        for (int i = 0; i < 256; ++i) {
            double x = i * static_cast<double>(1.0f / 255.0f);
            double p = coef[5];
            for (int k = 4; k >= 0; --k)
                p = p * x + coef[k];
            float f = static_cast<float>(p * 255.0);
            // A NaN fails the comparison with 255 and so lands in low, and f != f below makes sure
            // it is counted.
            auto &runs = (f > 255.0f) ? high : low;
            if (!(f < 0.0f || f > 255.0f || f != f))
                continue;
            ++clamped;
            if (!runs.empty() && runs.back().second == i - 1)
                runs.back().second = i;
            else
                runs.push_back({i, i});
        }
        if (clamped <= kWideClamp)
            return;
        std::string where;
        auto describe = [&where](const std::vector<std::pair<int, int>> &runs, const char *to) {
            for (const auto &run : runs) {
                if (!where.empty())
                    where += ", ";
                where += run.first == run.second ? "input " + std::to_string(run.first)
                                                 : "inputs " + std::to_string(run.first) + " to " +
                                                       std::to_string(run.second);
                where += to;
            }
        };
        describe(low, " (to 0)");
        describe(high, " (to 255)");
        Add(section.at, Severity::Warning, "input-clamps",
            std::string("the ") + kChannelNames[c] + " input polynomial leaves 0..1 and its table clamps over " +
                where + ": " + std::to_string(clamped) + " levels are lost",
            "check the coefficients; the polynomial should stay within 0..1 for x from 0 to 1");
    }

    void CheckCurves() {
        const ScannedSection *section = FindSection(m_scan, kCurveSection);
        if (!section)
            return;
        for (const ScannedKey &key : section->keys) {
            bool known = SameName(key.name, kCurveCountKey);
            for (const char *name : kCurveKeys)
                known = known || SameName(key.name, name);
            known = known && key.matchable;
            if (!known && key.hasValue)
                Add(key.keyAt, Severity::Warning, "unread-key", "key " + Quote(key.name) + " is never read",
                    "[CurvePoint] has the keys Count, R, G and B only");
        }
        std::int32_t counts[3] = {0, 0, 0};
        ReadIntList(kCurveSection, kCurveCountKey, counts, 3, m_source);
        const ScannedKey *countKey = FindKey(*section, kCurveCountKey);
        if (countKey) {
            std::vector<ListPiece> pieces = CheckList(*countKey);
            if (pieces.size() > 3)
                Add(Offset(*countKey, pieces[3].offset), Severity::Warning, "count-extra",
                    "Count holds " + std::to_string(pieces.size()) + " numbers: only the first 3 (red, green, blue) "
                    "are read",
                    "give one count for each of red, green and blue");
            // A missing number reads as 0, so a count above the limit comes from a number that is
            // in the list, and pieces[c] exists. That rests on SplitList dividing the text as
            // ReadIntList does.
            for (int c = 0; c < 3; ++c)
                if (counts[c] > kMaxCurvePoints)
                    Add(Offset(*countKey, pieces[static_cast<std::size_t>(c)].offset), Severity::Warning, "count-cut",
                        "Count " + std::to_string(counts[c]) + " for " + kChannelNames[c] + ": only the first " +
                            std::to_string(kMaxCurvePoints) + " points are read",
                        "a curve has at most 10 points besides (0, 0) and (255, 255)");
        }
        for (int c = 0; c < 3; ++c)
            CheckCurve(*section, c, counts[c]);
    }

    Position Offset(const ScannedKey &key, std::size_t offset) const {
        return {key.valueAt.line, key.valueAt.column + static_cast<int>(offset)};
    }

    // The pieces of an integer list as the engine splits it, with the
    // checks every list shares.
    std::vector<ListPiece> CheckList(const ScannedKey &key) {
        std::string whole = ReadValue(m_source, kCurveSection, key.name, kWholeValue);
        std::string kept = ReadValue(m_source, kCurveSection, key.name, kListValueBuffer);
        // The finding points at the first character past the cut, which may fall in the middle of
        // an integer. The pieces are made from the kept text, so such an integer is judged in its
        // shortened form.
        if (whole.size() > kept.size())
            Add(Offset(key, kept.size()), Severity::Warning, "value-cut",
                key.name + " is " + std::to_string(whole.size()) + " characters long: only the first " +
                    std::to_string(kept.size()) + " are read",
                "shorten the list; integers after the cut are lost");
        std::vector<ListPiece> pieces = SplitList(kept);
        for (const ListPiece &piece : pieces) {
            // A piece that is an integer to its end needs no finding. In 10,20 the integer has
            // length 2 and the rest is ",20", so the whole piece reads as the one integer 10 and
            // later numbers move up a place. That changes the points, hence the error.
            std::size_t length = IntegerLength(piece.text);
            if (length == piece.text.size())
                continue;
            std::string rest = piece.text.substr(length);
            if (length == 0)
                Add(Offset(key, piece.offset), Severity::Warning, "not-an-integer",
                    Quote(piece.text) + " in " + key.name + " is not an integer and reads as 0",
                    "separate whole numbers with spaces only");
            else if (rest[0] == ',' && rest.size() > 1 && rest[1] >= '0' && rest[1] <= '9')
                Add(Offset(key, piece.offset + length), Severity::Error, "decimal-comma",
                    Quote(piece.text) + " in " + key.name + " reads as " + std::to_string(TextToInt(piece.text.c_str())) +
                        ": only spaces separate the integers",
                    "write the integers separated by spaces");
            else
                Add(Offset(key, piece.offset + length), Severity::Warning, "trailing-text",
                    "text after the integer is ignored: " + Quote(piece.text) + " in " + key.name + " reads as " +
                        std::to_string(TextToInt(piece.text.c_str())),
                    "separate whole numbers with spaces only; put comments on a line of their own");
        }
        return pieces;
    }

    void CheckCurve(const ScannedSection &section, int c, std::int32_t count) {
        const char *keyName = kCurveKeys[c];
        const char *channel = kChannelNames[c];
        const ScannedKey *key = FindKey(section, keyName);
        if (count <= 0) {
            if (key)
                Add(key->keyAt, Severity::Warning, "points-unused",
                    std::string(keyName) + " is never read: Count gives " + channel + " no points",
                    std::string("set the ") + channel + " count in Count (red, green, blue) to the number of points");
            return;
        }
        std::int32_t used = count > kMaxCurvePoints ? kMaxCurvePoints : count;
        std::vector<ListPiece> pieces;
        if (key)
            pieces = CheckList(*key);
        std::int32_t values[2 * kMaxCurvePoints] = {};
        ReadIntList(kCurveSection, keyName, values, 2 * used, m_source);
        const std::size_t needed = static_cast<std::size_t>(2 * used);
        Position listAt = key ? key->keyAt : section.at;
        // The list is the fixed start, the used points and the fixed end, so point 1 of the
        // profile is points[1]. table is not looked at after the call: what counts here is whether
        // a curve could be built, and CheckMonotonic takes the engine's own tables.
        std::vector<CtrlPoint> points = {{0, 0}};
        for (std::int32_t i = 0; i < used; ++i)
            points.push_back({values[2 * i], values[2 * i + 1]});
        points.push_back({255, 255});
        std::uint8_t table[256];
        const bool rebuilt = ToneTableFromPoints(points.data(), points.size(), table);
        const std::string notRebuilt = std::string("the ") + channel + " table is not rebuilt";

        if (pieces.size() < needed) {
            const std::string need =
                std::to_string(used) + (used == 1 ? " point needs " : " points need ") + std::to_string(needed);
            std::string message = key ? std::string(keyName) + " holds " + std::to_string(pieces.size()) +
                                            " integers, " + need
                                      : std::string(keyName) + " is missing, " + need + " integers";
            // With a count of 3 and the five integers 10 20 128 140 200, needed is 6 and
            // firstShort is 2, so the message says that point 3 becomes (200, 0). Since fewer than
            // 2 * used integers are present, firstShort stays below used and the reads stay inside
            // values.
            std::size_t firstShort = pieces.size() / 2;
            message += ": the missing ones count as 0, so point " + std::to_string(firstShort + 1) + " becomes (" +
                       std::to_string(values[2 * firstShort]) + ", " + std::to_string(values[2 * firstShort + 1]) +
                       ")";
            if (!rebuilt)
                message += " and " + notRebuilt;
            Add(listAt, Severity::Error, "points-short", message,
                std::string("give ") + keyName + " as x1 y1 x2 y2 ..., or lower the " + channel + " count");
        } else if (pieces.size() > needed && key) {
            Add(Offset(*key, pieces[needed].offset), Severity::Warning, "points-extra",
                std::string(keyName) + " holds " + std::to_string(pieces.size()) + " integers: those after the first " +
                    std::to_string(needed) + " (" + std::to_string(used) + " points) are ignored",
                "raise the count in Count, or remove the extra integers");
        }

        // The fixed start shifts the index by one, so i = 0 looks at points[1], whose x is piece
        // 0. Integers that a short list left out are 0, within range, and cause no extra finding.
        for (std::int32_t i = 0; i < used; ++i) {
            const CtrlPoint &p = points[static_cast<std::size_t>(i + 1)];
            if (p.x < 0 || p.x > 255 || p.y < 0 || p.y > 255) {
                std::size_t piece = static_cast<std::size_t>(2 * i);
                Add(key && piece < pieces.size() ? Offset(*key, pieces[piece].offset) : listAt, Severity::Warning,
                    "point-range",
                    std::string("point (") + std::to_string(p.x) + ", " + std::to_string(p.y) + ") of " + channel +
                        " lies outside 0..255",
                    "tone curve points are on the 0..255 scale of the table");
            }
        }
        if (pieces.size() < needed)
            return; // the points a short list leaves out are reported above
        if (!rebuilt) {
            std::string message = std::string("there is no curve through the ") + channel + " points: " + notRebuilt;
            // Looks for the first point that shares its x with an earlier one or with the fixed
            // end. For x values 64, 128, 128 the loop stops at i = 3 with j = 2 and names points 3
            // and 2. A match at j = 0 is the fixed start, so x is 0 there. If no pair is found,
            // the general message stands.
            for (std::size_t i = 1; i + 1 < points.size(); ++i) {
                std::size_t j = 0;
                while (j < i && points[j].x != points[i].x)
                    ++j;
                std::string other;
                if (j == 0 && points[i].x == 0)
                    other = "the fixed point (0, 0)";
                else if (j < i)
                    other = "point " + std::to_string(j);
                else if (points[i].x == 255)
                    other = "the fixed point (255, 255)";
                else
                    continue;
                message = std::string("point ") + std::to_string(i) + " of " + channel + " shares x = " +
                          std::to_string(points[i].x) + " with " + other + ": there is no curve through them and " +
                          notRebuilt;
                break;
            }
            Add(listAt, Severity::Error, "points-same-x", message, "give every point its own x, other than 0 and 255");
            return;
        }
        CheckMonotonic(c, listAt, channel);
    }

    // Where the tone table falls, a brighter input comes out darker. The
    // table is the one the engine builds: its entries are truncated, so a
    // curve that dips by less than a level may leave it flat, and one that
    // only touches a level from below may make it fall.
    void CheckMonotonic(int c, Position at, const char *channel) {
        const std::uint8_t *table = ToneTables()[c];
        int falls = 0, firstFrom = -1, firstTo = -1;
        // A fall starts where an entry is lower than the one before it and goes on over equal
        // entries, so a staircase such as 100, 98, 98, 95, 96 is one fall from 100 to 95. Rising
        // or flat stretches advance i by one. Both loops stop at 255, since they read table[i +
        // 1]. The first fall is kept for the message and the others are just counted.
        for (int i = 0; i < 255;) {
            if (!(table[i + 1] < table[i])) {
                ++i;
                continue;
            }
            int from = i;
            while (i < 255 && table[i + 1] <= table[i])
                ++i;
            if (falls++ == 0) {
                firstFrom = from;
                firstTo = i;
            }
        }
        if (falls == 0)
            return;
        Add(at, Severity::Warning, "curve-falls",
            std::string("the ") + channel + " tone curve is not monotonic: it falls from " +
                std::to_string(table[firstFrom]) + " at input " + std::to_string(firstFrom) + " to " +
                std::to_string(table[firstTo]) + " at input " + std::to_string(firstTo) +
                (falls > 1 ? " (and in " + std::to_string(falls - 1) + " more place" + (falls > 2 ? "s" : "") + ")"
                           : ""),
            "use fewer points, or points that rise with x: the curve through many points swings between them");
    }

    // The three tone tables as the engine builds them from this file.
    const std::uint8_t *const *ToneTables() {
        // Built on first use and shared by the three channels, so a profile without usable curves
        // never creates an engine here. The engine is kept as a member because m_tones holds
        // pointers obtained from it.
        if (!m_toneEngine) {
            m_toneEngine = std::make_unique<Engine>();
            m_toneEngine->BuildToneTables(m_source);
            for (int c = 0; c < 3; ++c)
                m_tones[c] = m_toneEngine->ToneTable(c);
        }
        return m_tones;
    }

    void CheckToolSection() {
        const ScannedSection *section = FindSection(m_scan, kToolSection);
        if (!section)
            return;
        // The space name is for the tools, not the engine, so a name they do not know is a
        // warning. A missing key gives no finding.
        const ScannedKey *key = FindKey(*section, kSpaceKey);
        if (key && key->hasValue && colour::ResolveRecordedSpace(key->value).Unknown())
            Add(key->valueAt, Severity::Warning, "unknown-space",
                "Space=" + Quote(key->value) + " is not a colour space the tools know",
                std::string("write one of ") + colour::SpaceNames());
    }

    std::string m_path;
    ProfileSource m_source;
    bool m_tooLarge;
    ProfileScan m_scan;
    std::vector<Diagnostic> m_out;
    std::unique_ptr<Engine> m_toneEngine;
    const std::uint8_t *m_tones[3] = {};
};

} // namespace

// Reads the file first and hands the bytes to the overload below, so a path and bytes already in
// memory go through the same checks.
std::vector<Diagnostic> LintProfile(const std::string &path) { return LintProfile(ReadProfileBytes(path)); }

std::vector<Diagnostic> LintProfile(const ProfileBytes &profile) { return Linter(profile).Run(); }

} // namespace tintara::lint
