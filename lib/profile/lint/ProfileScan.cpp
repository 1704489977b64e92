/*
 * One pass over the decoded characters cuts the text into lines and files each line as a section,
 * as a key of the latest section, or as a stray position before the first one. Work is done on
 * index ranges into the whole line instead of on cut-out strings, so that a column can be read off
 * an index at any point. Names go through LookupKey into hash maps that remember the first index
 * of each name; FindSection and FindKey lower-case the name they are given and look it up there.
 */
#include "profile/lint/ProfileScan.h"

#include "EngineFace.h"

namespace tintara::lint {

namespace {

using Unit = char16_t;

bool IsBlank(Unit c) { return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x1A; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void Trim(const std::u16string &text, std::size_t &begin, std::size_t &end) {
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
}

// Names end at their first NUL.
std::size_t NameEnd(const std::u16string &text, std::size_t begin, std::size_t end) {
    // Callers trim first and cut here second, so a blank standing before the NUL stays part of the
    // name.
    for (std::size_t i = begin; i < end; ++i)
        if (text[i] == 0)
            return i;
    return end;
}

bool IsAscii(const std::u16string &text, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
        if (text[i] >= 0x80)
            return false;
    return true;
}

// The key a name is found by. A character beyond ASCII matches no name
// the reader is asked for, even where the code page narrows it to an ASCII
// byte: such a name gets a key that no ASCII name has.
std::string LookupKey(const std::u16string &text, std::size_t begin, std::size_t end) {
    if (!IsAscii(text, begin, end)) {
        // Both bytes of each unit go in, so different names get different keys: U+00E9 alone
        // becomes 80 E9 00. Nothing is lower-cased here, so such names are duplicates only when
        // identical.
        std::string key = "\x80";
        for (std::size_t i = begin; i < end; ++i) {
            key += static_cast<char>(text[i] & 0xFF);
            key += static_cast<char>(text[i] >> 8);
        }
        return key;
    }
    std::string lower;
    for (std::size_t i = begin; i < end; ++i)
        lower += AsciiLower(static_cast<char>(text[i]));
    return lower;
}

std::string Lower(const std::string &name) {
    std::string lower = name;
    for (char &c : lower)
        c = AsciiLower(c);
    return lower;
}

} // namespace

bool SameName(const std::string &a, const std::string &b) { return a.size() == b.size() && Lower(a) == Lower(b); }

ProfileScan ScanProfile(const std::string &path) { return ScanProfile(ProfileSource::File(path.c_str())); }

ProfileScan ScanProfile(const ProfileSource &source) {
    ProfileScan scan;
    ProfileText file;
    scan.opened = ReadProfileText(source, kMaxScannedChars, file);
    scan.cut = file.cut;
    const std::u16string &units = file.units;
    // Counts NULs at even and odd offsets separately, since either byte order may occur. Nine
    // tenths of one half is enough, which leaves room for some characters beyond Latin-1: of 100
    // bytes, 45 NULs on one side set the flag.
    if (!file.unicode && units.size() >= 2) {
        std::size_t nulAt[2] = {0, 0};
        for (std::size_t i = 0; i < units.size(); ++i)
            nulAt[i % 2] += units[i] == 0;
        const std::size_t half = units.size() / 2;
        scan.unmarkedUtf16 = nulAt[0] * 10 >= half * 9 || nulAt[1] * 10 >= half * 9;
    }
    scan.kind = ClassifyFile(units, file.unicode);
    auto narrow = [&file](const std::u16string &text, std::size_t begin, std::size_t end) {
        return NarrowProfileText(text.substr(begin, end - begin), file.unicode);
    };
    std::size_t lineStart = 0;
    int lineNumber = 1;
    while (lineStart < units.size()) {
        std::size_t stop = lineStart;
        while (stop < units.size() && units[stop] != u'\n' && units[stop] != u'\r')
            ++stop;
        const std::u16string text = units.substr(lineStart, stop - lineStart);
        // The number is kept and the loop state moved on before the line is looked at, because the
        // branches below leave with continue.
        const int n = lineNumber;
        // A CR LF pair ends one line.
        lineStart = stop + 1;
        if (stop < units.size() && units[stop] == u'\r' && lineStart < units.size() && units[lineStart] == u'\n')
            ++lineStart;
        ++lineNumber;

        std::size_t begin = 0, end = text.size();
        Trim(text, begin, end);
        auto at = [n](std::size_t index) { return Position{n, static_cast<int>(index + 1)}; };
        if (begin == end || text[begin] == u';' || text[begin] == u'#')
            continue;
        if (text[begin] == u'[') {
            // Searches backwards, so "[a]b] x" names the section "a]b" and the tail is dropped.
            // Stopping at begin means that no ']' was found, as that character is the '['.
            std::size_t close = end - 1;
            while (close > begin && text[close] != u']')
                --close;
            if (close > begin) {
                std::size_t nameBegin = begin + 1, nameEnd = close;
                Trim(text, nameBegin, nameEnd);
                nameEnd = NameEnd(text, nameBegin, nameEnd);
                ScannedSection section;
                section.name = narrow(text, nameBegin, nameEnd);
                section.at = at(begin);
                section.matchable = IsAscii(text, nameBegin, nameEnd);
                // emplace leaves an existing entry alone and returns it, so a repeat gets the
                // index of the earlier section: A, B, a give 0, 1, 0. It must run before the
                // push_back, while size() is still this section's own index.
                section.first = scan.firstSection.emplace(LookupKey(text, nameBegin, nameEnd), scan.sections.size())
                                    .first->second;
                scan.sections.push_back(std::move(section));
                continue;
            }
            // Without a ']' after it the line is a key of the section before.
        }
        if (scan.sections.empty()) {
            scan.linesBeforeSections.push_back(at(begin));
            continue;
        }
        ScannedSection &section = scan.sections.back();
        // The first '=' divides the line, so "a=b=c" is key "a" with value "b=c".
        std::size_t equals = begin;
        while (equals < end && text[equals] != u'=')
            ++equals;
        ScannedKey key;
        std::size_t keyBegin = begin, keyEnd = equals;
        Trim(text, keyBegin, keyEnd);
        keyEnd = NameEnd(text, keyBegin, keyEnd);
        key.name = narrow(text, keyBegin, keyEnd);
        key.keyAt = at(keyBegin);
        if (equals == end) {
            key.hasValue = false;
            // With no value to point at, the position is just past the last character that is not
            // blank: column 4 for "key".
            key.valueAt = at(end);
        } else {
            std::size_t valueBegin = equals + 1, valueEnd = end;
            Trim(text, valueBegin, valueEnd);
            valueEnd = NameEnd(text, valueBegin, valueEnd); // a value too ends at a NUL
            // Quotes come off after trimming, so blanks inside them survive. The length test keeps
            // a lone quote mark from counting as its own partner. For k = "a" the value is a, at
            // column 6.
            if (valueEnd - valueBegin >= 2 && (text[valueBegin] == u'"' || text[valueBegin] == u'\'') &&
                text[valueEnd - 1] == text[valueBegin]) {
                ++valueBegin;
                --valueEnd;
            }
            key.value = narrow(text, valueBegin, valueEnd);
            key.valueAt = at(valueBegin);
        }
        key.matchable = IsAscii(text, keyBegin, keyEnd);
        // A key without '=' claims its name too, so a later line with a value does not replace it.
        // Each section has its own map, even when its name repeats an earlier one.
        key.first = section.firstKey.emplace(LookupKey(text, keyBegin, keyEnd), section.keys.size()).first->second;
        section.keys.push_back(std::move(key));
    }
    return scan;
}

// The pointer leads into scan.sections and holds only while the scan lives unchanged; null when no
// section has the name.
const ScannedSection *FindSection(const ProfileScan &scan, const std::string &name) {
    auto found = scan.firstSection.find(Lower(name));
    return found == scan.firstSection.end() ? nullptr : &scan.sections[found->second];
}

const ScannedKey *FindKey(const ScannedSection &section, const std::string &name) {
    auto found = section.firstKey.find(Lower(name));
    return found == section.firstKey.end() ? nullptr : &section.keys[found->second];
}

} // namespace tintara::lint
