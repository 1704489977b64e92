/*
 * Loads the tables of a CGATS file into vectors of patch names, RGB triples and Lab reference
 * values. LoadCgatsFile reads the bytes once, has CheckCgatsStructure accept them, and only then
 * gives the same bytes to Little CMS through It8File. In each table it finds columns by field
 * name, reads the patch names, then converts the text of the wanted cells itself. The first
 * failure ends the load with a message, and tables finished before it stay in the output, so the
 * result is complete only after a true return.
 */
#include "measure/CgatsTable.h"

#include "EngineFace.h"
#include "imageio/ImageIO.h"
#include "measure/CLocale.h"
#include "measure/CgatsStructure.h"

#include <lcms2.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace tintara::measure {

namespace {

// Little CMS reports parse errors through a handler; each load has its own
// context so that concurrent loads keep their messages apart.
void KeepMessage(cmsContext context, cmsUInt32Number, const char *text) {
    auto *message = static_cast<std::string *>(cmsGetContextUserData(context));
    // Only the first message is kept: once the string is non-empty, later reports are dropped.
    if (message && message->empty() && text)
        *message = text;
}

// Owns one Little CMS context and the handle parsed in it. It cannot be copied, because two
// destructors would then free the same handle and context, and the context holds the address of
// this object's own message string.
class It8File {
public:
    explicit It8File(const std::string &text) {
        m_context = cmsCreateContext(nullptr, &m_message);
        if (m_context && !text.empty()) {
            // The handler has to be in place before the load, or the messages of a failed parse
            // would not reach m_message.
            cmsSetLogErrorHandlerTHR(m_context, KeepMessage);
            // The handle stays null when the text is empty or cannot be parsed. The narrowing to
            // 32 bits loses nothing, since ReadWhole stops within one chunk of 256 MiB.
            m_handle = cmsIT8LoadFromMem(m_context, text.data(), cmsUInt32Number(text.size()));
        }
    }
    ~It8File() {
        // The handle goes before the context it was loaded in.
        if (m_handle)
            cmsIT8Free(m_handle);
        if (m_context)
            cmsDeleteContext(m_context);
    }
    It8File(const It8File &) = delete;
    It8File &operator=(const It8File &) = delete;
    cmsHANDLE Handle() const { return m_handle; }
    const std::string &Message() const { return m_message; }

private:
    // Its address is the context's user data, so it has to stay in place for as long as the
    // context lives.
    std::string m_message;
    cmsContext m_context = nullptr;
    cmsHANDLE m_handle = nullptr;
};

// The whole file, read once, so that Little CMS reads exactly the bytes
// that were checked.
bool ReadWhole(const std::string &path, std::string &text, std::string &error) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
        // At most one chunk is read past the limit, which bounds the memory yet leaves the text
        // longer than kCgatsMaxBytes. The function still returns true in that case.
        if (text.size() > kCgatsMaxBytes)
            break; // the structure check refuses it
    }
    // A count of 0 from fread means either the end or an error, and only the stream can tell
    // which, so it is asked before it is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    return true;
}

// Null and all-blank text both become the empty string, which PatchName passes over. For "  A1 "
// begin is 2 and the last kept index 3, so 3 - 2 + 1 = 2 characters are copied.
std::string Trimmed(const char *text) {
    std::string s = text ? text : "";
    const char *blanks = " \t\r\n";
    const std::size_t begin = s.find_first_not_of(blanks);
    if (begin == std::string::npos)
        return "";
    return s.substr(begin, s.find_last_not_of(blanks) - begin + 1);
}

// The order of names is the order of the components in the column arrays and in the stored
// triples.
struct FieldGroup {
    const char *prefix; // for messages
    const char *names[3];
};
constexpr FieldGroup kRgb = {"RGB", {"RGB_R", "RGB_G", "RGB_B"}};
constexpr FieldGroup kXyz = {"XYZ", {"XYZ_X", "XYZ_Y", "XYZ_Z"}};
constexpr FieldGroup kLab = {"LAB", {"LAB_L", "LAB_A", "LAB_B"}};

// The columns of a group, or false; a group present in part is an error.
bool FindGroup(cmsHANDLE it8, const FieldGroup &group, int columns[3], bool &found, const std::string &where,
               std::string &error) {
    // The return value and found say different things: no field present returns true with found
    // false, all three return true with found true, and one or two return false. With only RGB_R
    // and RGB_B, present is 2 and the message names RGB_G.
    int present = 0;
    for (int c = 0; c < 3; ++c) {
        columns[c] = cmsIT8FindDataFormat(it8, group.names[c]);
        present += columns[c] >= 0;
    }
    found = present == 3;
    if (present != 0 && present != 3) {
        for (int c = 0; c < 3; ++c)
            if (columns[c] < 0) {
                error = where + ": has some " + group.prefix + " fields but not " + group.names[c];
                return false;
            }
    }
    return true;
}

bool ReadValue(cmsHANDLE it8, int row, int column, const char *field, const std::string &where,
               const std::string &patch, double &value, std::string &error) {
    // The cell is fetched as text so that the tests below can tell a missing, malformed or
    // infinite value from a real 0.
    const char *text = cmsIT8GetDataRowCol(it8, row, column);
    const std::string context = where + ": " + field + " of patch " + patch;
    if (!text || !*text) {
        error = context + " is missing";
        return false;
    }
    if (std::strchr(text, ',')) {
        // The reader takes "0,5" as 0 (and garbles the text); refuse rather
        // than read a wrong number.
        error = context + " is written with a decimal comma; CGATS numbers use a decimal point";
        return false;
    }
    if (!ParseCgatsNumber(text, value)) {
        error = context + " is not a number (\"" + std::string(text) + "\" as the reader sees it)";
        // The reader garbles an exponent that follows digits without a
        // decimal point ("1e-2"), so say how to write it.
        for (const char *c = text; *c; ++c)
            if ((*c == 'e' || *c == 'E') && c > text && c[-1] >= '0' && c[-1] <= '9') {
                error += "; write an exponent after a decimal point, as in 1.0e-2";
                break;
            }
        return false;
    }
    // std::from_chars accepts "inf" and "nan", so such text passes the conversion and has to be
    // caught here.
    if (!std::isfinite(value)) {
        error = context + " is not finite (\"" + std::string(text) + "\")";
        return false;
    }
    return true;
}

// An absent field gives an empty vector, while a present one gives exactly one entry per row,
// blank cells included, so that indices stay equal to row numbers.
std::vector<std::string> Column(cmsHANDLE it8, const char *field, int rows) {
    std::vector<std::string> values;
    const int column = cmsIT8FindDataFormat(it8, field);
    if (column < 0)
        return values;
    for (int row = 0; row < rows; ++row)
        values.push_back(Trimmed(cmsIT8GetDataRowCol(it8, row, column)));
    return values;
}

} // namespace

// std::from_chars ignores the locale but takes no leading plus, so that is stepped over first. The
// end test refuses "12abc", where conversion stops after 12; value may then have changed although
// false is returned.
bool ParseCgatsNumber(const char *text, double &value) {
    const char *begin = text, *end = text + std::strlen(text);
    if (begin < end && *begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end && begin != end;
}

std::string FormatCgatsNumber(double value) {
    // The longest fixed text of a double is a sign, "0." and about 324 decimals, so 400 bytes hold
    // it and the result needs no error test.
    char buffer[400];
    // Fixed notation: the reader garbles an exponent without a decimal point.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // std::to_chars writes no terminating null, so the string is built from the range.
    return std::string(buffer, result.ptr);
}

// The choice is made for each row, so a blank SAMPLE_ID in one row falls through to that row's
// SAMPLE_NAME. Row 4 with no name in any column becomes "5".
std::string CgatsTable::PatchName(std::size_t row) const {
    for (const std::vector<std::string> *column : {&sampleIds, &sampleNames, &sampleLocations})
        if (row < column->size() && !(*column)[row].empty())
            return (*column)[row];
    return std::to_string(row + 1);
}

bool LoadCgatsFile(const std::string &path, std::vector<CgatsTable> &tables, std::string &error) {
    tables.clear();
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    // On Linux fopen can open a directory for reading and only the read fails, so it is recognised
    // here to give a clear message.
    if (S_ISDIR(status.st_mode)) {
        error = path + ": is a directory";
        return false;
    }
    std::string text;
    if (!ReadWhole(path, text, error))
        return false;
    std::string problem;
    if (!CheckCgatsStructure(text, problem)) {
        error = path + (IsProfileFile(path) ? ": a profile, not a CGATS file of measurements" : ": " + problem);
        return false;
    }
    CLocaleScope cLocale;
    It8File file(text);
    cmsHANDLE it8 = file.Handle();
    if (!it8) {
        // A scan given where measurements belong is the likely mistake.
        std::string ignored;
        if (imageio::OpenImageReader(path, ignored)) {
            error = path + ": an image, not a CGATS file of measurements";
            return false;
        }
        if (IsProfileFile(path)) {
            error = path + ": a profile, not a CGATS file of measurements";
            return false;
        }
        // Read from memory, its messages begin with an empty file name.
        std::string message = file.Message();
        if (message.compare(0, 2, ": ") == 0)
            message.erase(0, 2);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        error = path + ": not a readable CGATS file" + (message.empty() ? "" : ": " + message);
        return false;
    }
    const cmsUInt32Number count = cmsIT8TableCount(it8);
    for (cmsUInt32Number t = 0; t < count; ++t) {
        // Later property, format and data calls refer to the selected table, so this comes first
        // in each pass. Messages count tables from 1, index from 0.
        if (cmsIT8SetTable(it8, t) < 0) {
            error = path + ": cannot select table " + std::to_string(t + 1);
            return false;
        }
        CgatsTable table;
        table.path = path;
        table.index = t;
        table.sheetType = Trimmed(cmsIT8GetSheetType(it8));
        const std::string where = count > 1 ? path + " (table " + std::to_string(t + 1) + ")" : path;

        double sets = 0.0;
        const char *setsText = cmsIT8GetProperty(it8, "NUMBER_OF_SETS");
        // The negated comparison also refuses "nan", which converts but compares false. Infinity
        // fails the upper bound and 2.5 the floor test, so the cast to int below is exact.
        if (!setsText || !ParseCgatsNumber(setsText, sets) || !(sets >= 0.0) || sets > 1e7 ||
            sets != std::floor(sets)) {
            error = where + ": no valid NUMBER_OF_SETS";
            return false;
        }
        // The structure check has bounded the count by the file's size.
        const int rows = int(sets);
        // The names are read before any values because PatchName supplies the patch named in their
        // error messages.
        table.sampleIds = Column(it8, "SAMPLE_ID", rows);
        table.sampleNames = Column(it8, "SAMPLE_NAME", rows);
        table.sampleLocations = Column(it8, "SAMPLE_LOC", rows);

        int rgbColumns[3], xyzColumns[3], labColumns[3];
        bool hasXyz = false, hasLab = false;
        if (!FindGroup(it8, kRgb, rgbColumns, table.hasRgb, where, error) ||
            !FindGroup(it8, kXyz, xyzColumns, hasXyz, where, error) ||
            !FindGroup(it8, kLab, labColumns, hasLab, where, error))
            return false;
        // Lab is taken as written when a file has both; XYZ is converted.
        table.hasReference = hasLab || hasXyz;
        table.referenceFields = hasLab ? "LAB" : hasXyz ? "XYZ" : "";
        // Each group present adds one triple per row, which keeps rgb, lab and the name columns
        // aligned by row.
        for (int row = 0; row < rows; ++row) {
            const std::string patch = table.PatchName(std::size_t(row));
            if (table.hasRgb) {
                std::array<double, 3> rgb;
                for (int c = 0; c < 3; ++c)
                    if (!ReadValue(it8, row, rgbColumns[c], kRgb.names[c], where, patch, rgb[c], error))
                        return false;
                table.rgb.push_back(rgb);
            }
            if (table.hasReference) {
                // Only the chosen group is converted; when Lab is present the XYZ cells are not
                // read.
                const int *columns = hasLab ? labColumns : xyzColumns;
                const FieldGroup &group = hasLab ? kLab : kXyz;
                double v[3];
                for (int c = 0; c < 3; ++c)
                    if (!ReadValue(it8, row, columns[c], group.names[c], where, patch, v[c], error))
                        return false;
                std::array<double, 3> lab = {v[0], v[1], v[2]};
                if (!hasLab) {
                    // XYZ on 0..100, D50.
                    const cmsCIEXYZ xyz = {v[0] / 100.0, v[1] / 100.0, v[2] / 100.0};
                    cmsCIELab out;
                    // cmsXYZ2Lab works on the scale of its white point, whose Y is 1, hence the
                    // division: Y = 100 becomes 1.0 and gives L = 100.
                    cmsXYZ2Lab(cmsD50_XYZ(), &out, &xyz);
                    lab = {out.L, out.a, out.b};
                }
                table.lab.push_back(lab);
            }
        }
        tables.push_back(std::move(table));
    }
    return true;
}

} // namespace tintara::measure
